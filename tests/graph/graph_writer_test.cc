#include "graph/graph_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "settings_describe.h"
#include "support/screen_text.h"

namespace zeb {
namespace {

using namespace std::string_literals;

using testing::kPlainHeadingLine;
using testing::kTitleLines;
using testing::LowerHalfBlocks;
using testing::Spaces;
using testing::UpperHalfBlocks;

DoorRecord Door(std::string_view name, std::uint16_t accesses, std::uint32_t seconds,
                std::string_view last_used = "7/4/93") {
  // Names are copied as raw bytes: they may hold line feeds and CRs.
  DoorRecord record;
  std::copy(name.begin(), name.end(), record.name.begin());
  record.times_accessed = accesses;
  record.total_seconds = seconds;
  record.SetLastUsed(last_used);
  return record;
}

Ranking Rank(const std::vector<DoorRecord>& log, std::int16_t max_rows = 100) {
  RankingBuilder builder(/*by_time=*/false, max_rows);
  for (const DoorRecord& record : log) builder.Add(record);
  return builder.Finish();
}

std::string Graph(const DisplaySettings& settings, const std::vector<DoorRecord>& log,
                  std::int16_t max_rows = 100) {
  return BuildGraph(settings, Rank(log, max_rows));
}

// The lines of a graph without their CR LF.
std::vector<std::string> Lines(const std::string& graph) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = graph.find("\r\n", start)) != std::string::npos; start = end + 2) {
    lines.push_back(graph.substr(start, end - start));
  }
  EXPECT_EQ(start, graph.size()) << "the graph does not end with CR LF";
  return lines;
}

TEST(BuildGraphTest, ChessScreenWithoutColors) {
  const std::string expected = kTitleLines + kPlainHeadingLine +
                               "Chess       " + LowerHalfBlocks(19) + Spaces(37) + " 7/4/93\r\n" +
                               "[4/11]      " + UpperHalfBlocks(54) + Spaces(2) + "\r\n" +
                               " \r\n";
  EXPECT_EQ(Graph(DisplaySettings(), {Door("Chess", 4, 2700)}), expected);
}

TEST(BuildGraphTest, ChessScreenWithAnsiColors) {
  const DisplaySettings settings = WithTypicalColors(DisplaySettings());
  const std::string h = "\x1B[1;37m", n = "\x1B[1;36m", a = "\x1B[1;33m", l = "\x1B[0;32m",
                    m = "\x1B[1;31m", c = "\x1B[0m";

  const std::string expected =
      h + "Tallyvane ver 1.04\r\n" +
      "Door usage tally for this board\r\n" +
      "\r\n" +
      h + "Door Name   " + a + "Times Accessed " + h + "/" + m + " Average Minutes" + Spaces(24) + l +
      "Last Used\r\n" +
      n + "Chess     " + a + "  " + LowerHalfBlocks(19) + Spaces(37) + l + " 7/4/93\r\n" +
      // The label's escape sequences take 35 of its 46 bytes of width.
      h + "[" + a + "4" + h + "/" + m + "11" + h + "]" + Spaces(5) + " " + m + UpperHalfBlocks(54) + Spaces(2) + "\r\n" +
      c + " \r\n";
  EXPECT_EQ(Graph(settings, {Door("Chess", 4, 2700)}), expected);
}

TEST(BuildGraphTest, HeadingPutsLastUsedAtColumn69) {
  struct Case {
    const char* name;
    std::string longest_name;
    std::string heading;
  } const cases[] = {
      {"names of at most 10 bytes", "Chess", "Door Name   Times Accessed / Average Minutes" + Spaces(24) + "Last Used"},
      {"a name of 20 bytes", "01234567890123456789",
       "Door Name" + Spaces(13) + "Times Accessed / Average Minutes" + Spaces(14) + "Last Used"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<std::string> lines = Lines(Graph(DisplaySettings(), {Door(c.longest_name, 1, 0)}));
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines[3], c.heading);
    EXPECT_EQ(lines[3].find("Last Used"), 68u);
    // Every accesses line is 68 columns wide up to its bar's end.
    ASSERT_GE(lines.size(), 5u);
    EXPECT_EQ(lines[4].find(" 7/4/93"), 68u);
  }
}

TEST(BuildGraphTest, NoListedDoorsLeaveTheHeadingAndClosingLines) {
  struct Case {
    const char* name;
    std::vector<DoorRecord> log;
    std::int16_t max_rows;
  } const cases[] = {
      {"max_rows 0", {Door("Chess", 4, 2700)}, 0},
      {"negative max_rows", {Door("Chess", 4, 2700), Door("Poker", 1, 0)}, -1},
      {"empty log", {}, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Graph(DisplaySettings(), c.log, c.max_rows), kTitleLines + kPlainHeadingLine + " \r\n");
  }
}

TEST(BuildGraphTest, NoAccessesDrawLikeOneAccess) {
  const std::string never = Graph(DisplaySettings(), {Door("Chess", 0, 600)});
  EXPECT_EQ(never, Graph(DisplaySettings(), {Door("Chess", 1, 600)}));
  const std::vector<std::string> lines = Lines(never);
  ASSERT_EQ(lines.size(), 7u);
  EXPECT_EQ(lines[4], "Chess       " + LowerHalfBlocks(5) + Spaces(51) + " 7/4/93");
  EXPECT_EQ(lines[5].substr(0, 12), "[1/10]      ");
}

TEST(BuildGraphTest, WideFiguresPushTheMinutesBarRight) {
  struct Case {
    const char* name;
    std::uint16_t accesses;
    std::uint32_t seconds;
    std::string bar_start;  // the minutes line up to its first bar cell
  } const cases[] = {
      {"short label", 4, 2700, "[4/11]      \xDF"},
      {"five and three digits fit", 10000, 10000u * 999 * 60, "[10000/999] \xDF"},
      {"five and four digits push one column", 10000, 10000u * 1000 * 60, "[10000/1000] \xDF"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<std::string> lines = Lines(Graph(DisplaySettings(), {Door("Chess", c.accesses, c.seconds)}));
    ASSERT_EQ(lines.size(), 7u);
    EXPECT_EQ(lines[4].substr(0, 13), "Chess       \xDC");
    EXPECT_EQ(lines[5].substr(0, c.bar_start.size()), c.bar_start);
  }
}

TEST(BuildGraphTest, FiguresPrintAsSigned16BitNumbers) {
  struct Case {
    std::uint16_t accesses;
    std::uint32_t seconds;
    std::string label;
  } const cases[] = {
      {65535, 0, "[-1/0]"},
      {32768, 0, "[-32768/0]"},
      {32767, 0, "[32767/0]"},
      {1, 65536u * 60, "[1/0]"},
      {1, 40000u * 60, "[1/-25536]"},
      {1, 4294967295u, "[1/17476]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::vector<std::string> lines = Lines(Graph(DisplaySettings(), {Door("Chess", c.accesses, c.seconds)}));
    ASSERT_EQ(lines.size(), 7u);
    EXPECT_EQ(lines[5].substr(0, c.label.size() + 1), c.label + " ");
  }
}

TEST(BuildGraphTest, EveryLineFeedIsWrittenAsCrLf) {
  struct Case {
    const char* name;
    std::string door_name;
    std::string accesses_color;
    std::string closing_color;
    std::string fragment;
  } const cases[] = {
      {"LF in a door name", "A\nB", "", "", "\r\nA\r\nB" + Spaces(7) + "  \xDC"},
      {"CR in a door name stays alone", "A\rB", "", "", "\r\nA\rB" + Spaces(7) + "  \xDC"},
      {"CR LF in a door name", "A\r\n", "", "", "\r\nA\r\r\n" + Spaces(7) + "  \xDC"},
      {"LF kept by a color string", "Chess", "\x1B[1;33m\n", "", "Door Name   \x1B[1;33m\r\nTimes Accessed "},
      {"LF in the closing color", "Chess", "", "\x1B[0m\n", Spaces(2) + "\r\n\x1B[0m\r\n \r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DisplaySettings settings;
    settings.accesses_color = c.accesses_color;
    settings.closing_color = c.closing_color;
    const std::string graph = Graph(settings, {Door(c.door_name, 4, 2700)});
    EXPECT_NE(graph.find(c.fragment), std::string::npos) << ::testing::PrintToString(graph);
    for (std::size_t i = 0; i < graph.size(); ++i) {
      if (graph[i] == '\n') {
        ASSERT_TRUE(i > 0 && graph[i - 1] == '\r') << "bare LF at byte " << i;
      }
    }
  }
}

TEST(BuildGraphTest, ListedDoorsAreDrawnInRankedOrderFromTheirRecords) {
  const std::vector<DoorRecord> log = {Door("Low", 1, 0), Door("High", 5, 0), Door("Mid", 3, 0, "1/5/124")};
  const std::vector<std::string> lines = Lines(Graph(DisplaySettings(), log, 2));
  ASSERT_EQ(lines.size(), 9u);
  EXPECT_EQ(lines[4].substr(0, 4), "High");
  EXPECT_EQ(lines[6].substr(0, 3), "Mid");
  EXPECT_EQ(lines[6].substr(68), " 1/5/124");
}

}  // namespace
}  // namespace zeb
