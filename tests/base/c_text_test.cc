#include "base/c_text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace zeb {
namespace {

TEST(ParseDecimalTest, ReadsLikeAtoiWithWrappingOverflow) {
  struct Case {
    std::string word;
    std::int32_t value;
  } const cases[] = {
      {"10", 10},
      {"  \t+42", 42},
      {"-7", -7},
      {"12abc", 12},
      {"abc", 0},
      {"", 0},
      {"NOGRAPH", 0},
      {"- 5", 0},
      {"2147483647", 2147483647},
      {"2147483648", -2147483647 - 1},
      {"4294967296", 0},
      {"4294967301", 5},
      {"\n\v\f\r 9", 9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("word '" + c.word + "'");
    EXPECT_EQ(ParseDecimal(c.word), c.value);
  }
}

}  // namespace
}  // namespace zeb
