// Settings files that are not what a sysop writes: binary garbage, lines of
// a megabyte, NUL bytes. Each reads to defined values, and the graph drawn
// with them is whole.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "doorlog/door_record.h"
#include "graph/display_settings.h"
#include "graph/graph_writer.h"
#include "graph/ranking.h"
#include "settings_describe.h"

namespace zeb {
namespace {

using namespace std::string_literals;

constexpr std::size_t kMegabyte = 1 << 20;

// Bytes of every value from a fixed seed; the same on every system.
std::string Garbage(std::size_t size, std::uint32_t seed) {
  std::mt19937 random(seed);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(random() & 0xFF);
  return bytes;
}

bool IsCSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Every colour string set to `text`, with scan length `length`.
DisplaySettings AllColors(DisplaySettings settings, const std::string& text, int length) {
  for (std::string* color : {&settings.heading_color, &settings.name_color, &settings.accesses_color,
                             &settings.last_used_color, &settings.minutes_color, &settings.closing_color}) {
    *color = text;
  }
  settings.heading_len = settings.accesses_len = settings.minutes_len = length;
  return settings;
}

DoorRecord Door(std::string_view name, std::uint16_t accesses, std::uint32_t seconds) {
  DoorRecord record = NewRecord(name);
  record.times_accessed = accesses;
  record.total_seconds = seconds;
  record.SetLastUsed("7/4/123");
  return record;
}

// The graph of a small log with extreme figures, drawn with `settings`.
std::string GraphWith(const DisplaySettings& settings) {
  const std::vector<DoorRecord> log = {Door("Chess", 4, 2700), Door("Idle", 0, 0),
                                       Door("Marathon", 65535, 4294967295u)};
  RankingBuilder builder(settings.RanksByTime(), settings.max_rows);
  for (const DoorRecord& record : log) builder.Add(record);
  return BuildGraph(settings, builder.Finish());
}

TEST(HostileSettingsTest, BinaryGarbageReadsWithinTheLimitsOfEveryField) {
  struct Case {
    std::string what;
    std::string file;
  };
  std::vector<Case> cases;
  for (std::uint32_t seed = 1; seed <= 40; ++seed) {
    cases.push_back({"garbage of seed " + std::to_string(seed), Garbage(seed * 97, seed)});
    cases.push_back({"a name, then garbage of seed " + std::to_string(seed), "G\n" + Garbage(seed * 97, seed)});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    bool holds_a_word = false;
    for (const char ch : c.file) {
      if (ch == '\x1A') break;
      if (!IsCSpace(ch)) {
        holds_a_word = true;
        break;
      }
    }
    const std::optional<DisplaySettings> settings = ParseSettings(c.file);
    ASSERT_EQ(settings.has_value(), holds_a_word);
    if (!settings) continue;
    EXPECT_FALSE(settings->graph_file.empty());
    for (const char ch : settings->graph_file) EXPECT_FALSE(IsCSpace(ch));
    for (const std::string* color : {&settings->heading_color, &settings->name_color, &settings->accesses_color,
                                     &settings->last_used_color, &settings->minutes_color, &settings->closing_color}) {
      EXPECT_LE(color->size(), 19u);
      EXPECT_EQ(color->find('\0'), std::string::npos);
    }
    for (const int length : {settings->heading_len, settings->accesses_len, settings->minutes_len}) {
      EXPECT_GE(length, 0);
      EXPECT_LE(length, 19);
    }
    // The graph ends with the closing colour, a space and CR LF, the colour's
    // own line feeds written as CR LF too.
    std::string ending;
    for (const char ch : settings->closing_color) ending += ch == '\n' ? "\r\n"s : std::string(1, ch);
    ending += " \r\n";
    const std::string graph = GraphWith(*settings);
    ASSERT_GE(graph.size(), ending.size());
    EXPECT_EQ(Escaped(graph.substr(graph.size() - ending.size())), Escaped(ending));
  }
}

TEST(HostileSettingsTest, LinesOfAMegabyte) {
  const std::string x(kMegabyte, 'x');
  DisplaySettings long_word;
  long_word.graph_file = x;
  long_word.max_rows = 20;
  DisplaySettings long_remark;
  long_remark.graph_file = "G";
  long_remark.rank_mode = 'X';
  long_remark.terminator = 'x';
  long_remark.escape_marker = 'x';
  // x is the escape marker, so every x scanned becomes an ESC, which never
  // equals the terminator x.
  long_remark = AllColors(long_remark, std::string(19, '\x1B'), 19);
  DisplaySettings long_color;
  long_color.graph_file = "G";
  long_color.max_rows = 5;
  long_color.rank_mode = 'M';
  long_color.terminator = '~';
  long_color.escape_marker = '^';
  long_color = AllColors(long_color, std::string(19, 'a'), 19);

  struct Case {
    std::string what;
    std::string file;
    std::optional<DisplaySettings> expected;
  } const cases[] = {
      {"the first word", x + "\n20\n", long_word},
      {"a remark after the first word", "G " + x + "\n5\nM\n", long_remark},
      {"a colour line, and the lines after it", "G\n5\nM\n~\n^\n" + std::string(kMegabyte, 'a') + "\n^[1m~\n",
       long_color},
      {"a colour line without line end", "G\n5\nM\n~\n^\n" + std::string(kMegabyte, 'a'), long_color},
      {"a megabyte of line feeds", std::string(kMegabyte, '\n'), std::nullopt},
      {"a megabyte of CR LF and blanks, then a word", std::string(kMegabyte / 2, '\r') + std::string(kMegabyte / 2, ' ') + "G",
       [] {
         DisplaySettings word_only;
         word_only.graph_file = "G";
         return word_only;
       }()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::optional<DisplaySettings> settings = ParseSettings(c.file);
    ASSERT_EQ(settings.has_value(), c.expected.has_value());
    if (!settings) continue;
    EXPECT_EQ(Describe(*settings), Describe(*c.expected));
    EXPECT_EQ(settings->graph_file.size(), c.expected->graph_file.size());
    const std::string graph = GraphWith(*settings);
    EXPECT_EQ(graph.substr(graph.size() - 3), " \r\n");
  }
}

TEST(HostileSettingsTest, NulBytes) {
  DisplaySettings all_nul;
  all_nul.graph_file = std::string(1000, '\0');
  DisplaySettings nul_led;
  nul_led.graph_file = "G";
  nul_led.rank_mode = '\0';
  nul_led.terminator = '~';
  nul_led.escape_marker = '^';
  // Each scan stops at the ~, but the text ends at the NUL before it.
  nul_led = AllColors(nul_led, "", 5);
  DisplaySettings nul_terminator;
  nul_terminator.graph_file = "G";
  nul_terminator.max_rows = 3;
  nul_terminator.rank_mode = 'A';
  nul_terminator.terminator = '\0';
  nul_terminator.escape_marker = '^';
  // The NUL each read stores after a line ends its string: "ab", the line
  // feed and the NUL give length 3.
  nul_terminator = AllColors(nul_terminator, "ab\n", 3);

  struct Case {
    std::string what;
    std::string file;
    DisplaySettings expected;
  } const cases[] = {
      {"nothing but NUL bytes: one word", std::string(1000, '\0'), all_nul},
      {"a NUL at the start of every line", "G\n\0" "9\n\0M\n~\n^\n"s + [] {
         std::string colors;
         for (int i = 0; i < 6; ++i) colors += "\0^[1m~\n"s;
         return colors;
       }(), nul_led},
      {"NUL as the terminator", "G\n3\nA\n\0\n^\nab\nab\nab\nab\nab\nab\n"s, nul_terminator},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::optional<DisplaySettings> settings = ParseSettings(c.file);
    ASSERT_TRUE(settings.has_value());
    EXPECT_EQ(Describe(*settings), Describe(c.expected));
    EXPECT_EQ(settings->graph_file, c.expected.graph_file);
    const std::string graph = GraphWith(*settings);
    EXPECT_EQ(graph.substr(graph.size() - 3), " \r\n");
  }
}

}  // namespace
}  // namespace zeb
