// Runs that draw the graph: the settings file, the graph file's bytes, and
// the messages and exit codes of the graph side.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "support/zeb_fixture.h"

namespace zeb::testing {
namespace {

using GraphSideTest = ZebTest;

const std::string kPlainSettings = "graph.ans\n20\nM\n~\n^\n~\n~\n~\n~\n~\n~\n";

std::string Cells(char c, int n) { return std::string(static_cast<std::size_t>(n), c); }

// Title, credit and heading of a graph with plain colours and names of at
// most ten characters.
std::string PlainHeading() {
  return "Tallyvane ver 1.04\r\n"
         "Door usage tally for this board\r\n"
         "\r\n"
         "Door Name   Times Accessed / Average Minutes" + Cells(' ', 24) + "Last Used\r\n";
}

// The screen of a log holding only Chess, 4 accesses and 2,700 seconds.
std::string ChessScreen() {
  return PlainHeading() +
         "Chess       " + Cells('\xDC', 19) + Cells(' ', 37) + " 7/4/123\r\n" +
         "[4/11]      " + Cells('\xDF', 54) + Cells(' ', 2) + "\r\n" +
         " \r\n";
}

TEST_F(GraphSideTest, OneDoorScreenIsExactToTheByte) {
  WriteFile("ZEB.CF", kPlainSettings);
  WriteFile("ZEB.CFL", Record("Chess", 0, 4, 2700, "7/4/123"));
  ExpectRun(Zeb({"Chess", "OUT"}), 0, "");
  ExpectFile("graph.ans", ChessScreen());
}

TEST_F(GraphSideTest, ShorterScreenReplacesALongerOldGraphWhole) {
  WriteFile("ZEB.CF", kPlainSettings);
  WriteFile("ZEB.CFL", Record("Chess", 0, 4, 2700, "7/4/123"));
  WriteFile("graph.ans", std::string(100000, 'x'));
  ExpectRun(Zeb({"Chess", "OUT"}), 0, "");
  ExpectFile("graph.ans", ChessScreen());
}

TEST_F(GraphSideTest, ColouredScreenWithSettingsSavedWithCrLf) {
  WriteFile("ZEB.CF",
            "graph.ans  (this is the graph)\r\n"
            "5\r\n"
            "Minutes\r\n"
            "~\r\n"
            "^\r\n"
            "^[1;37m~ heading\r\n"
            "^[36m~\r\n"
            "^[33m~\r\n"
            "^[32m~\r\n"
            "^[35m~\r\n"
            "^[0m~\r\n");
  WriteFile("ZEB.CFL", Record("Chess", 0, 4, 2700, "7/4/123") + Record("Poker", 0, 2, 600, "7/5/123"));
  ExpectRun(Zeb({"Poker", "RESET", "x"}), 0, "");  // Poker leaves the log
  const std::string h = "\x1B[1;37m", n = "\x1B[36m", a = "\x1B[33m", l = "\x1B[32m", m = "\x1B[35m";
  // The label is padded to 10 + 3*7 + 5 + 5 + 1 = 42 bytes.
  const std::string label = h + "[" + a + "4" + h + "/" + m + "11" + h + "]";
  ExpectFile("graph.ans", h + "Tallyvane ver 1.04\r\n" +
                              "Door usage tally for this board\r\n"
                              "\r\n" +
                              h + "Door Name   " + a + "Times Accessed " + h + "/" + m + " " +
                              "Average Minutes" + Cells(' ', 24) + l + "Last Used\r\n" +
                              n + "Chess     " + a + "  " + Cells('\xDC', 19) + Cells(' ', 37) + l + " 7/4/123\r\n" +
                              label + Cells(' ', 42 - static_cast<int>(label.size())) + " " + m +
                              Cells('\xDF', 54) + Cells(' ', 2) + "\r\n" +
                              "\x1B[0m \r\n");
}

TEST_F(GraphSideTest, MessagesAndExitCodesOfTheGraphSide) {
  const std::string chess = Record("Chess", 0, 4, 2700, "7/4/123");
  struct Case {
    std::string what;
    std::function<void(GraphSideTest&)> arrange;
    std::vector<std::string> args;
    int exit_code;
    std::function<std::string(const GraphSideTest&)> console;
    std::string log_after;
  };
  const std::string visited = Record("Chess", 0, 5, 2700, "7/4/123");
  const std::vector<Case> cases = {
      {"no settings file: the record is updated first",
       [](GraphSideTest&) {}, {"Chess", "SET", "5", "9"}, 1,
       [](const GraphSideTest& t) { return "Can't Locate " + t.Path("ZEB.CF") + "\r\n"; }, ""},
      {"settings path names a directory",
       [](GraphSideTest& t) { t.MakeDirectory("ZEB.CF"); }, {"Chess", "OUT"}, 1,
       [](const GraphSideTest& t) { return "Can't Locate " + t.Path("ZEB.CF") + "\r\n"; }, chess},
      {"settings file without a word",
       [](GraphSideTest& t) { t.WriteFile("ZEB.CF", " \r\n\t\n"); }, {"Chess", "OUT"}, 1,
       [](const GraphSideTest& t) { return "No Graph File Named in " + t.Path("ZEB.CF") + "\r\n"; }, chess},
      {"graph file cannot be created",
       [](GraphSideTest& t) { t.WriteFile("ZEB.CF", "nodir/graph.ans\n"); }, {"Chess", "OUT"}, 9,
       [](const GraphSideTest&) { return std::string("Can't Create nodir/graph.ans\r\n"); }, chess},
      {"a device as the graph file is never opened",
       [](GraphSideTest& t) { t.WriteFile("ZEB.CF", "/dev/full\n"); }, {"Chess", "OUT"}, 9,
       [](const GraphSideTest&) { return std::string("Can't Create /dev/full\r\n"); }, chess},
      {"NOGRAPH reads no settings at all",
       [](GraphSideTest& t) { t.MakeDirectory("ZEB.CF"); }, {"Chess", "OUT", "NoGraph"}, 0,
       [](const GraphSideTest&) { return std::string(); }, chess},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Renew();
    WriteFile("ZEB.CFL", chess);
    c.arrange(*this);
    ExpectRun(Zeb(c.args), c.exit_code, c.console(*this));
    if (!c.log_after.empty()) ExpectLog(c.log_after);
    if (c.what == "no settings file: the record is updated first") {
      const std::string log = ReadFile("ZEB.CFL");
      EXPECT_EQ(log.substr(26, 6), Record("", 0, 5, 60 * 9 * 5, "").substr(26, 6));
    }
    EXPECT_FALSE(Exists("graph.ans"));
  }
}

TEST_F(GraphSideTest, GraphFileThatIsTheLogIsRefused) {
  const std::string log = Record("Chess", 0, 4, 2700, "7/4/123") + Record("Poker", 0, 2, 60, "7/4/123");
  for (const std::string& name : {Path("ZEB.CFL"), Path("sub/../ZEB.CFL")}) {
    SCOPED_TRACE(name);
    Renew();
    MakeDirectory("sub");
    WriteFile("ZEB.CF", name + "\n20\nM\n");
    WriteFile("ZEB.CFL", log);
    ExpectRun(Zeb({"Chess", "OUT"}), 9, "Can't Create " + name + "\r\n");
    ExpectLog(log);
  }
}

TEST_F(GraphSideTest, SettingsFileWithoutAWordCreatesNoFileNamedAfterTheDoor) {
  WriteFile("ZEB.CF", "");
  ExpectRun(Zeb({"Chess", "OUT"}), 1, "No Graph File Named in " + Path("ZEB.CF") + "\r\n");
  EXPECT_FALSE(Exists("Chess"));
}

TEST_F(GraphSideTest, ShortSettingsFileListsNothing) {
  // One word and no line end: nothing more can be read, so no door is listed.
  WriteFile("ZEB.CF", "graph.ans");
  WriteFile("ZEB.CFL", Record("Chess", 0, 4, 2700, "7/4/123"));
  ExpectRun(Zeb({"Chess", "OUT"}), 0, "");
  ExpectFile("graph.ans", PlainHeading() + " \r\n");
}

// The names of the doors a graph lists, in order.
std::vector<std::string> ListedNames(const std::string& graph) {
  std::vector<std::string> lines;
  for (std::size_t start = 0, end; (end = graph.find("\r\n", start)) != std::string::npos; start = end + 2) {
    lines.push_back(graph.substr(start, end - start));
  }
  std::vector<std::string> names;
  // Title, credit, blank line and heading; then two lines a door, and the
  // closing line.
  for (std::size_t line = 4; line + 1 < lines.size(); line += 2) {
    names.push_back(lines[line].substr(0, lines[line].find(' ')));
  }
  return names;
}

// A log of three scan blocks and a torn last record: the door's own change,
// a door new to the log and ties across the blocks all rank as they would
// if the log were read again after the change.
TEST_F(GraphSideTest, LongLogListsTheDoorsAsChangedAcrossEveryBlock) {
  WriteFile("ZEB.CF", "graph.ans\n3\nA\n~\n^\n~\n~\n~\n~\n~\n~\n");
  std::string log;
  for (int i = 0; i < 3000; ++i) {
    char name[8];
    std::snprintf(name, sizeof name, "D%04d", i);
    std::uint16_t accesses = 1;
    if (i == 500 || i == 1500 || i == 2500) accesses = 7;
    if (i == 2999) accesses = 9;
    // D1500's visit has been open since 1970: its OUT adds so many seconds
    // that its value rounds to 8.
    log += Record(name, i == 1500 ? 1 : 0, accesses, 0, "7/4/123");
  }
  // Torn after its count: 8 accesses, no time.
  log += Record("Torn", 0, 8, 0, "").substr(0, 30);
  WriteFile("ZEB.CFL", log);

  // 9 first; of the 8s the one that stands first; D0500 and D2500 (7) are
  // beyond the three rows.
  ExpectRun(Zeb({"D1500", "OUT"}), 0, "");
  EXPECT_EQ(ListedNames(ReadFile("graph.ans")), (std::vector<std::string>{"D2999", "D1500", "Torn"}));

  // A new door goes after the torn record, completed, and is ranked too.
  ExpectRun(Zeb({"Newdoor", "SET", "20", "1"}), 0, "");
  EXPECT_EQ(ListedNames(ReadFile("graph.ans")), (std::vector<std::string>{"Newdoor", "D2999", "D1500"}));
  EXPECT_EQ(ReadFile("ZEB.CFL").size(), 3002u * 41u);

  // RESET drops D1500's record and ranks what it copies: the two 7s tie for
  // the last row, and the earlier one wins it.
  ExpectRun(Zeb({"D1500", "RESET"}), 0, "");
  EXPECT_EQ(ListedNames(ReadFile("graph.ans")), (std::vector<std::string>{"Newdoor", "D2999", "Torn"}));
  ExpectRun(Zeb({"Torn", "RESET"}), 0, "");
  EXPECT_EQ(ListedNames(ReadFile("graph.ans")), (std::vector<std::string>{"Newdoor", "D2999", "D0500"}));
}

}  // namespace
}  // namespace zeb::testing
