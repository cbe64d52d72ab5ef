#include "graph/display_settings.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "settings_describe.h"

namespace zeb {
namespace {

using namespace std::string_literals;

// Lines 1 to 5 of a settings file with terminator ~ and escape marker ^.
const std::string kHead = "GRAPH.ANS\n5\nM\n~\n^\n";

DisplaySettings Parse(const std::string& file) {
  const std::optional<DisplaySettings> settings = ParseSettings(file);
  EXPECT_TRUE(settings.has_value());
  return settings.value_or(DisplaySettings());
}

TEST(ParseSettingsTest, ReadsEveryLineOfATypicalFile) {
  const std::string file =
      "C:\\BBS\\DOORSTAT.ANS\n"
      "12\n"
      "Minutes\n"
      "~\n"
      "^\n"
      "^[1;37m~ heading\n"
      "^[1;36m~ names\n"
      "^[1;33m~ accesses\n"
      "^[0;32m~ last used\n"
      "^[1;31m~ minutes\n"
      "^[0m~ closing\n";
  DisplaySettings expected;
  expected.graph_file = "C:\\BBS\\DOORSTAT.ANS";
  expected.max_rows = 12;
  expected.rank_mode = 'M';
  expected.terminator = '~';
  expected.escape_marker = '^';
  expected = WithTypicalColors(expected);
  EXPECT_EQ(Describe(Parse(file)), Describe(expected));
  EXPECT_TRUE(Parse(file).RanksByTime());
}

TEST(ParseSettingsTest, CrLfLineEndsReadLikeLf) {
  const std::string lf =
      "\n\nDOORS.ANS  the graph\n-1\nm\n~\n^\n^[1;37m~\n^[1;36;44m~\n^[1;33m\n"
      "abcdefghijklmnopqrstuvwxyz\n\n~\n";
  std::string crlf;
  for (const char c : lf) crlf += c == '\n' ? "\r\n"s : std::string(1, c);
  EXPECT_EQ(Describe(Parse(crlf)), Describe(Parse(lf)));
  // A CR anywhere is dropped, not only before a line feed.
  std::string stray_cr = lf;
  stray_cr.replace(stray_cr.find("^[1;37m"), 7, "^[1\r;37\rm");
  EXPECT_EQ(Describe(Parse(stray_cr)), Describe(Parse(lf)));
}

TEST(ParseSettingsTest, GraphFileIsTheFirstWordOfTheFile) {
  struct Case {
    const char* name;
    std::string file;
    std::string graph_file;
    std::int16_t max_rows;
  } const cases[] = {
      {"remark after the word", "C:\\BBS\\DOORSTAT.ANS  (this is the graph)\n10\n", "C:\\BBS\\DOORSTAT.ANS",
       10},
      {"two leading blank lines", "\n\nGRAPH.ANS\n7\n", "GRAPH.ANS", 7},
      {"leading blanks and tabs", " \t\v\f GRAPH.ANS\t\n7\n", "GRAPH.ANS", 7},
      {"word ends the data", "GRAPH.ANS", "GRAPH.ANS", 0},
      {"CR inside the word", "GRA\rPH.ANS\r\n7\r\n", "GRAPH.ANS", 7},
      {"NUL is part of the word", "GR\0APH 3\n7\n"s, "GR\0APH"s, 7},
      {"longer than 127 bytes", std::string(200, 'x') + "\n7\n", std::string(200, 'x'), 7},
      {"Ctrl-Z ends the word", "GRAPH\x1A.ANS\n7\n", "GRAPH", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const DisplaySettings settings = Parse(c.file);
    EXPECT_EQ(settings.graph_file, c.graph_file);
    EXPECT_EQ(settings.max_rows, c.max_rows);
  }
}

TEST(ParseSettingsTest, FileWithoutAWordGivesNothing) {
  const std::string files[] = {"", " \n\t\r\n  ", "\x1AGRAPH.ANS\n", "\r\n\x1A GRAPH.ANS"};
  for (const std::string& file : files) {
    SCOPED_TRACE(testing::PrintToString(file));
    EXPECT_FALSE(ParseSettings(file).has_value());
  }
}

TEST(ParseSettingsTest, RemainderOfLineOneTooLongForOneReadBecomesLineTwo) {
  struct Case {
    const char* name;
    std::size_t remainder_length;  // bytes after the word, before its LF
    std::int16_t max_rows;
    char rank_mode;
    char terminator;
  } const cases[] = {
      {"78 bytes and LF fit one read", 78, 5, 'M', '~'},
      {"79 bytes leave the LF for the next read", 79, 0, '5', 'M'},
      {"170 bytes take three reads", 170, 0, 'R', '5'},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = "G " + std::string(c.remainder_length - 1, 'r') + "\n5\nM\n~\n^\n";
    const DisplaySettings settings = Parse(file);
    EXPECT_EQ(settings.graph_file, "G");
    EXPECT_EQ(settings.max_rows, c.max_rows);
    EXPECT_EQ(settings.rank_mode, c.rank_mode);
    EXPECT_EQ(settings.terminator, c.terminator);
  }
}

TEST(ParseSettingsTest, MaxRowsIsADecimalNumberCutTo16Bits) {
  struct Case {
    std::string line;
    std::int16_t max_rows;
  } const cases[] = {
      {"-1", -1},        {"0", 0},           {"12abc", 12},          {"  +7", 7},
      {"\t-3 rows", -3}, {"abc", 0},         {"", 0},                {"- 4", 0},
      {"32767", 32767},  {"32768", -32768},  {"65537", 1},           {"-65535", 1},
      {"4294967301", 5}, {"1\0" "2"s, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.line));
    EXPECT_EQ(Parse("G\n" + c.line + "\nA\n").max_rows, c.max_rows);
  }
}

TEST(ParseSettingsTest, RankModeIsTheFirstCharacterUpperCased) {
  struct Case {
    std::string line;
    char rank_mode;
    bool by_time;
  } const cases[] = {
      {"m", 'M', true},  {"Minutes", 'M', true}, {"M", 'M', true},           {"A", 'A', false},
      {"a", 'A', false}, {" M", ' ', false},     {"", '\n', false},          {"\xED", '\xED', false},
      {"\0M"s, '\0', false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.line));
    const DisplaySettings settings = Parse("G\n5\n" + c.line + "\n~\n^\n");
    EXPECT_EQ(settings.rank_mode, c.rank_mode);
    EXPECT_EQ(settings.RanksByTime(), c.by_time);
  }
}

TEST(ParseSettingsTest, ExtractsAColorStringFromLineSix) {
  struct Case {
    const char* name;
    std::string terminator_line;
    std::string marker_line;
    std::string color_line;
    std::string text;
    int length;
  } const cases[] = {
      {"terminator first", "~", "^", "~", "", 0},
      {"escape sequence", "~", "^", "^[1;33m~", "\x1B[1;33m", 7},
      {"text after the terminator", "~", "^", "^[0m~ comment ~", "\x1B[0m", 4},
      {"30 bytes, no terminator", "~", "^", "abcdefghijklmnopqrstuvwxyz1234", "abcdefghijklmnopqrs", 19},
      {"terminator at position 19", "~", "^", "abcdefghijklmnopqrs~", "abcdefghijklmnopqrs", 19},
      {"short line keeps its line feed", "~", "^", "abc", "abc\n", 19},
      {"NUL ends the text, not the scan", "~", "^", "ab\0cd~"s, "ab", 5},
      {"empty terminator line ends at LF", "", "^", "^[1m", "\x1B[1m", 4},
      {"empty marker line turns LF into ESC", "~", "", "^[1m", "^[1m\x1B", 19},
      {"ESC terminator: a marker ends the text", "\x1B", "^", "ab^cd", "ab", 2},
      {"marker equal to terminator never ends", "^", "^", "a^b", "a\x1B" "b\n", 19},
      {"bytes above 127", "~", "^", "\xB0\xDB^[5m~", "\xB0\xDB\x1B[5m", 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = "G\n5\nM\n" + c.terminator_line + "\n" + c.marker_line + "\n" + c.color_line + "\n";
    const DisplaySettings settings = Parse(file);
    EXPECT_EQ(settings.heading_color, c.text);
    EXPECT_EQ(settings.heading_len, c.length);
  }
}

TEST(ParseSettingsTest, ShortColorLineRunsIntoWhatEarlierLinesLeft) {
  const DisplaySettings settings = Parse(kHead + "^[1;37m~\n^[1;36;44m~\n^[1;33m\n~\n~\n~\n");
  EXPECT_EQ(settings.name_color, "\x1B[1;36;44m");
  // Position 10 of the buffer still holds the terminator of the line before.
  EXPECT_EQ(settings.accesses_color, "\x1B[1;33m\n");
  EXPECT_EQ(settings.accesses_len, 10);
  EXPECT_EQ(settings.last_used_color, "");
}

TEST(ParseSettingsTest, ColorLineOf79BytesShiftsTheLaterColors) {
  const DisplaySettings settings = Parse(kHead + std::string(79, 'x') + "\n^[1m~\n^[2m~\n");
  EXPECT_EQ(settings.heading_color, std::string(19, 'x'));
  EXPECT_EQ(settings.heading_len, 19);
  // The next read takes the lone line feed; the NUL stored after it hides
  // the x's that follow in the buffer.
  EXPECT_EQ(settings.name_color, "\n");
  EXPECT_EQ(settings.accesses_color, "\x1B[1m");
  EXPECT_EQ(settings.accesses_len, 4);
  EXPECT_EQ(settings.last_used_color, "\x1B[2m");
}

TEST(ParseSettingsTest, ValuesAfterTheEndOfTheDataAreEmpty) {
  struct Case {
    const char* name;
    std::string file;
    DisplaySettings expected;
  };
  DisplaySettings word_only;
  word_only.graph_file = "GRAPH.ANS";
  DisplaySettings three_lines = word_only;
  three_lines.max_rows = 5;
  three_lines.rank_mode = 'M';
  DisplaySettings two_colors = three_lines;
  two_colors.terminator = '~';
  two_colors.escape_marker = '^';
  two_colors.heading_color = "\x1B[1m";
  two_colors.heading_len = 4;
  two_colors.name_color = "\x1B[2m";
  DisplaySettings cut_by_ctrl_z = three_lines;
  cut_by_ctrl_z.terminator = '~';
  cut_by_ctrl_z.escape_marker = '^';
  cut_by_ctrl_z.heading_color = "ab";
  cut_by_ctrl_z.heading_len = 19;

  const Case cases[] = {
      {"one word, no line end", "GRAPH.ANS", word_only},
      {"one line", "GRAPH.ANS\n", word_only},
      {"three lines", "GRAPH.ANS\n5\nM\n", three_lines},
      {"last line without line end", "GRAPH.ANS\n5\nM", three_lines},
      {"seven lines", kHead + "^[1m~\n^[2m~\n", two_colors},
      {"Ctrl-Z inside line six", kHead + "ab\x1A~\n^[2m~\n^[3m~\n", cut_by_ctrl_z},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Describe(Parse(c.file)), Describe(c.expected));
  }
}

}  // namespace
}  // namespace zeb
