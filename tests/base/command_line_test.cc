#include "base/command_line.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace zeb {
namespace {

std::vector<std::string> Values(const std::string& line) {
  std::vector<std::string> values;
  for (const CommandWord& word : SplitCommandLine(line)) values.push_back(word.value);
  return values;
}

TEST(CommandLineTest, SplitsByTheRuntimesRules) {
  struct Case {
    const char* line;
    std::vector<std::string> words;
  };
  const Case cases[] = {
      {"", {}},
      {"zeb-door.exe", {"zeb-door.exe"}},
      {"\"C:\\Program Files\\zeb-door.exe\" Chess", {"C:\\Program Files\\zeb-door.exe", "Chess"}},
      // The program's word takes no escapes: a backslash before its closing quote stays.
      {"\"C:\\BBS\\\" x", {"C:\\BBS\\", "x"}},
      {"p  \t a\t\tb ", {"p", "a", "b"}},
      {"p \"Star Traders\" -- door", {"p", "Star Traders", "--", "door"}},
      {"p a\"b c\"d", {"p", "ab cd"}},
      {"p \"\"", {"p", ""}},
      {"p C:\\DOORS\\X.EXE", {"p", "C:\\DOORS\\X.EXE"}},
      {"p a\\\\\"b c\"", {"p", "a\\b c"}},        // 2 backslashes, quote opens
      {"p a\\\"b", {"p", "a\"b"}},                // 1 backslash, plain quote
      {"p a\\\\\\\"b", {"p", "a\\\"b"}},          // 3 backslashes, plain quote
      {"p \"C:\\BBS\\\\\" x", {"p", "C:\\BBS\\", "x"}},
      {"p \"a\"\"b\" c", {"p", "a\"b", "c"}},     // two quotes inside a quoted part
      {"p \"unclosed word", {"p", "unclosed word"}},
  };
  for (const Case& c : cases) EXPECT_EQ(Values(c.line), c.words) << c.line;
}

TEST(CommandLineTest, WordsKnowWhereTheirTextLies) {
  const std::string line = "\"zeb door.exe\"  Chess -- \"C:\\A B\\door.exe\" one";
  const std::vector<CommandWord> words = SplitCommandLine(line);
  ASSERT_EQ(words.size(), 5u);
  EXPECT_EQ(line.substr(words[0].begin, words[0].end - words[0].begin), "\"zeb door.exe\"");
  EXPECT_EQ(line.substr(words[3].begin), "\"C:\\A B\\door.exe\" one");
  EXPECT_EQ(line.substr(words[4].begin, words[4].end - words[4].begin), "one");
}

TEST(CommandLineTest, QuotedWordsComeBackWhole) {
  const std::vector<std::string> fixed = {"", "plain", "two words", "C:\\BBS\\", "a\"b", "\\\"", "tab\there",
                                          "\\\\server\\share\\", "end\\"};
  std::mt19937 random(7);
  const std::string alphabet = "ab \t\"\\";
  std::vector<std::string> words = fixed;
  for (int i = 0; i < 2000; ++i) {
    std::string word;
    const int length = static_cast<int>(random() % 8);
    for (int j = 0; j < length; ++j) word += alphabet[random() % alphabet.size()];
    words.push_back(word);
  }
  for (const std::string& word : words) {
    const std::string line = "p " + QuoteCommandWord(word) + " next";
    EXPECT_EQ(Values(line), (std::vector<std::string>{"p", word, "next"})) << line;
  }
  EXPECT_EQ(QuoteCommandWord("plain"), "plain");
  EXPECT_EQ(QuoteCommandWord("C:\\BBS\\"), "C:\\BBS\\");
  EXPECT_EQ(QuoteCommandWord("C:\\A B\\"), "\"C:\\A B\\\\\"");
}

}  // namespace
}  // namespace zeb
