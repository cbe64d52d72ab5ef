#include "base/cp437.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace zeb {
namespace {

TEST(Cp437Test, Cp437BytesMapOneToOneOntoUnicode) {
  struct Case {
    std::string cp437;
    std::string utf8;
  } const cases[] = {
      {"Door 7", "Door 7"},
      {"\x01\x1B\x7F", "\x01\x1B\x7F"},      // control bytes stay control characters
      {"\x80", "\xC3\x87"},                  // U+00C7
      {"\x84rger", "\xC3\xA4rger"},          // U+00E4
      {"\x9E", "\xE2\x82\xA7"},              // U+20A7
      {"\xB0\xDB\xDC\xDF", "\xE2\x96\x91\xE2\x96\x88\xE2\x96\x84\xE2\x96\x80"},
      {"\xE1", "\xC3\x9F"},                  // U+00DF
      {"\xFE\xFF", "\xE2\x96\xA0\xC2\xA0"},  // U+25A0, U+00A0
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cp437);
    EXPECT_EQ(Cp437ToUtf8(c.cp437), c.utf8);
  }
  std::set<std::string> seen;
  for (int byte = 0; byte < 256; ++byte) seen.insert(Cp437ToUtf8(std::string(1, static_cast<char>(byte))));
  EXPECT_EQ(seen.size(), 256u);
}

}  // namespace
}  // namespace zeb
