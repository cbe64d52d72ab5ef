// Damaged and hostile input: settings files that are not text, door names of
// any length and any bytes, logs of random bytes and of a hundred thousand
// doors. Every case has one defined outcome, and no file outside the board's
// directory is touched.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "base/escape.h"
#include "support/screen_text.h"
#include "support/zeb_fixture.h"

namespace zeb::testing {
namespace {

using namespace std::string_literals;
using HostileInputTest = ZebTest;

const std::string kPlainSettings = PlainSettings();
const std::string kChess = Record("Chess", 0, 4, 2700, "7/4/123");
const std::string& kTitle = kTitleLines;

// Bytes of every value from a fixed seed; the same on every system.
std::string Garbage(std::size_t size, std::uint32_t seed) {
  std::mt19937 random(seed);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(random() & 0xFF);
  return bytes;
}

// The first word of a settings file as the reader sees it: CRs dropped, up
// to the first white space or Ctrl-Z.
std::string FirstWord(const std::string& file) {
  std::string word;
  for (const char c : file) {
    if (c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\x1A') break;
    if (c != '\r') word += c;
  }
  return word;
}

// The entries of the test directory, by name.
std::vector<std::string> Entries(const std::string& directory) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(directory)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Holds for every graph: it ends with the closing line and every line feed
// is part of a CR LF.
void ExpectWellFormedGraph(const std::string& graph) {
  ASSERT_GE(graph.size(), 3u);
  EXPECT_EQ(Printable(graph.substr(graph.size() - 3)), Printable(" \r\n"));
  for (std::size_t at = graph.find('\n'); at != std::string::npos; at = graph.find('\n', at + 1)) {
    ASSERT_TRUE(at > 0 && graph[at - 1] == '\r') << "bare line feed at byte " << at;
  }
}

// NUL bytes as a message shows them.
std::string EscapedNuls(int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += "\\x00";
  return text;
}

TEST_F(HostileInputTest, SettingsFilesThatAreNotText) {
  const std::string megabyte = Cells('x', 1 << 20);
  const std::string nothing_listed = PlainHeading() + " \r\n";
  // A remark of a megabyte on line 1 spills over every later line: no rows,
  // and x as terminator and escape marker turns each colour string into 19
  // ESCs (an ESC never equals the terminator x).
  const std::string e = Cells('\x1B', 19);
  const std::string escapes_only = e + kTitle + e + "Door Name   " + e + "Times Accessed " + e + "/" + e + " " +
                                   "Average Minutes" + Cells(' ', 24) + e + "Last Used\r\n" + e + " \r\n";
  // A colour line of a megabyte gives every colour string its first 19 bytes.
  const std::string a = Cells('a', 19);
  const std::string label = a + "[" + a + "4" + a + "/" + a + "11" + a + "]";
  const std::string as_colours =
      a + kTitle + a + "Door Name   " + a + "Times Accessed " + a + "/" + a + " " + "Average Minutes" +
      Cells(' ', 24) + a + "Last Used\r\n" + a + "Chess     " + a + "  " + Cells('\xDC', 19) + Cells(' ', 37) + a +
      " 7/4/123\r\n" + label + Cells(' ', 10 + 5 * 19 + 1 - label.size()) + " " + a + Cells('\xDF', 54) +
      Cells(' ', 2) + "\r\n" + a + " \r\n";

  struct Case {
    std::string what;
    std::string settings;
    int exit_code;
    std::string console;
    std::string graph;  // the whole graph file; empty: only what holds for every graph
  };
  const std::string garbage_first = "\0"s + Garbage(4096, 2);
  const std::vector<Case> cases = {
      {"binary garbage after the graph file's name", "graph.ans\n" + Garbage(4096, 1), 0, "", ""},
      // A name's bytes reach the console as text (its own rule is tested
      // on its own).
      {"binary garbage from the first byte, which is a NUL", garbage_first, 9,
       "Can't Create " + EscapeForTerminal(FirstWord(garbage_first)) + "\r\n", ""},
      {"one line of a megabyte: a remark after the name", "graph.ans " + megabyte + "\n", 0, "", escapes_only},
      {"one line of a megabyte: the name itself", megabyte + "\n20\n", 9, "Can't Create " + megabyte + "\r\n", ""},
      {"one line of a megabyte: a colour line", "graph.ans\n5\nA\n~\n^\n" + Cells('a', 1 << 20) + "\n", 0, "",
       as_colours},
      {"a megabyte without a line end", "graph.ans\n5\nA\n~\n^\n" + Cells('a', 1 << 20), 0, "", as_colours},
      {"nothing but NUL bytes", Cells('\0', 1000), 9, "Can't Create " + EscapedNuls(1000) + "\r\n", ""},
      // Each line is a C string that ends at its NUL: no rows, and colour
      // strings that are empty although their scans stop at the ~ after it.
      {"NUL bytes at the start of every line", "graph.ans\n\0" "9\n\0M\n~\n^\n"s + "\0^[1m~\n"s + "\0^[1m~\n"s +
       "\0^[1m~\n"s + "\0^[1m~\n"s + "\0^[1m~\n"s + "\0^[1m~\n"s, 0, "", nothing_listed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Renew();
    WriteFile("ZEB.CF", c.settings);
    WriteFile("ZEB.CFL", kChess);
    const ProcessResult result = Zeb({"Chess", "OUT"});
    EXPECT_EQ(result.exit_code, c.exit_code);
    EXPECT_TRUE(result.standard_error == c.console) << Printable(result.standard_error.substr(0, 200));
    EXPECT_EQ(result.standard_output, "");
    ExpectLog(kChess);
    if (c.exit_code != 0) {
      // Nothing was created under any name.
      EXPECT_EQ(Entries(Path()), (std::vector<std::string>{"ZEB.CF", "ZEB.CFK", "ZEB.CFL"}));
      continue;
    }
    const std::string graph = ReadFile("graph.ans");
    ExpectWellFormedGraph(graph);
    if (!c.graph.empty()) {
      EXPECT_EQ(Printable(graph), Printable(c.graph));
    }
  }
}

TEST_F(HostileInputTest, LogOrSettingsThatAreNoRegularFileAreRefused) {
  // Read to their end, a device or a pipe would never end: an endless scan
  // of the log, or endless memory for the settings.
  namespace fs = std::filesystem;
  if (!fs::exists("/dev/zero")) GTEST_SKIP() << "no /dev/zero here";
  struct Case {
    std::string what;
    std::function<void(HostileInputTest&)> arrange;
    std::function<std::string(const HostileInputTest&)> console;
    std::string log_after;  // empty: the log is not a file to look at
  };
  const std::vector<Case> cases = {
      {"log linked to /dev/zero",
       [](HostileInputTest& t) {
         t.WriteFile("ZEB.CF", kPlainSettings);
         fs::create_symlink("/dev/zero", t.Path("ZEB.CFL"));
       },
       [](const HostileInputTest& t) { return "Unable to Assess: " + t.Path("ZEB.CFL") + "\r\n"; }, ""},
      {"settings linked to /dev/zero",
       [](HostileInputTest& t) {
         fs::create_symlink("/dev/zero", t.Path("ZEB.CF"));
         t.WriteFile("ZEB.CFL", kChess);
       },
       [](const HostileInputTest& t) { return "Can't Locate " + t.Path("ZEB.CF") + "\r\n"; }, kChess},
      {"settings that are a pipe without a writer",
       [](HostileInputTest& t) {
         RunProcess({"/usr/bin/mkfifo", t.Path("ZEB.CF")}, ProcessOptions());
         t.WriteFile("ZEB.CFL", kChess);
       },
       [](const HostileInputTest& t) { return "Can't Locate " + t.Path("ZEB.CF") + "\r\n"; }, kChess},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Renew();
    c.arrange(*this);
    if (c.what.find("pipe") != std::string::npos && !fs::is_fifo(Path("ZEB.CF"))) continue;  // no mkfifo
    ExpectRun(Zeb({"Chess", "OUT"}), 1, c.console(*this));
    if (!c.log_after.empty()) ExpectLog(c.log_after);
    EXPECT_FALSE(Exists("graph.ans"));
  }
}

TEST_F(HostileInputTest, DoorNamesOfAnyLengthAndAnyBytes) {
  std::string letters;
  for (int i = 0; i < 1000; ++i) letters += "abcdefghij";
  std::string every_byte;  // 10,000 bytes of every value but NUL
  while (every_byte.size() < 10000) every_byte += static_cast<char>(every_byte.size() % 255 + 1);
  struct Case {
    std::string what;
    std::string name;        // given to the first OUT, which appends the door
    std::string same_door;   // given to OUT: names the same record
    std::string other_door;  // given to OUT: names another record
  };
  const std::vector<Case> cases = {
      {"10,000 characters", letters, "ABCDEFGHIJABCDEFGHIJ and then something else", letters.substr(1)},
      {"10,000 bytes of every value but NUL", every_byte, every_byte.substr(0, 20), every_byte.substr(1, 20)},
      {"control characters and an escape sequence", "\x01\x02\x1B[2J\t\x7F\x08" "Door",
       "\x01\x02\x1B[2J\t\x7F\x08" "door", "\x01\x02\x1B[2J\t\x7F\x08" "Doo"},
      {"line feed and carriage return", "Two\nLines\rHere", "two\nlines\rhere", "Two\r\nLines\rHere"},
      {"bytes above 127: only ASCII letters fold", "Caf\xE9 \xB0\xDB\xDC\xDF\xFF\x80", "cAF\xE9 \xB0\xDB\xDC\xDF\xFF\x80",
       "Caf\xC9 \xB0\xDB\xDC\xDF\xFF\x80"},
      {"blanks around the name", "  spaced out  ", "  SPACED OUT  ", "spaced out"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Renew();
    WriteFile("ZEB.CF", kPlainSettings);
    const std::string stored = c.name.substr(0, 20);
    const std::string record = Record(stored, 0, 0, 0, "");
    ExpectRun(Zeb({c.name, "OUT"}), 0, "");
    ExpectLog(record);
    ExpectRun(Zeb({c.same_door, "OUT"}), 0, "");
    ExpectLog(record);

    // The graph shows the name's bytes as they are, line feeds as CR LF.
    std::string shown;
    for (const char ch : stored) shown += ch == '\n' ? "\r\n"s : std::string(1, ch);
    shown += Cells(' ', std::max<std::size_t>(10, stored.size()) - stored.size());
    const std::string graph = ReadFile("graph.ans");
    ExpectWellFormedGraph(graph);
    EXPECT_NE(graph.find("\r\n" + shown + "  \xDC"), std::string::npos) << Printable(graph);

    ExpectRun(Zeb({c.other_door, "OUT"}), 0, "");
    ExpectLog(record + Record(c.other_door.substr(0, 20), 0, 0, 0, ""));
  }
}

TEST_F(HostileInputTest, DamagedRecordsWithExtremeFiguresDrawAnExactGraph) {
  // A name filling all 22 bytes with no NUL, the largest count, and a date
  // filling all 9 bytes: the name column is 22 wide and the bars 44 cells;
  // 65535 shows as the signed 16-bit -1, and the single-precision scale
  // leaves its bar one cell short.
  const std::string full_name = Cells('N', 22);
  const std::string log = Record(full_name, 0, 65535, 0, "7/4/123") + Record("Idle", 0, 0, 0, "123456789");
  WriteFile("ZEB.CF", PlainSettings("20", 'A'));
  WriteFile("ZEB.CFL", log);
  ExpectRun(Zeb({"Idle", "OUT"}), 0, "");
  ExpectLog(log);
  ExpectFile("graph.ans", kTitle + "Door Name" + Cells(' ', 13) + "  Times Accessed / Average Minutes" +
                              Cells(' ', 12) + "Last Used\r\n" +
                              full_name + "  " + Cells('\xDC', 43) + " " + " 7/4/123\r\n" +
                              "[-1/0]" + Cells(' ', 17) + " " + Cells(' ', 44) + "\r\n" +
                              "Idle" + Cells(' ', 18) + "  " + Cells(' ', 44) + " 123456789\r\n" +
                              "[1/0]" + Cells(' ', 18) + " " + Cells(' ', 44) + "\r\n" +
                              " \r\n");
}

TEST_F(HostileInputTest, LogOfRandomBytes) {
  // A hundred records' worth of random bytes and a torn tail of 17 more.
  const std::string random_log = Garbage(100 * 41 + 17, 3);
  const std::string padded = random_log + Cells('\0', 41 - 17);
  // What RESET keeps: every record with accesses, the torn one completed
  // with zero bytes.
  std::string survivors;
  for (std::size_t at = 0; at < padded.size(); at += 41) {
    if (padded[at + 26] != '\0' || padded[at + 27] != '\0') survivors += padded.substr(at, 41);
  }
  ASSERT_GT(survivors.size(), 0u);

  struct Case {
    std::string what;
    std::string action;
    std::string log_after;
  };
  const std::vector<Case> cases = {
      {"OUT appends the door after the torn record", "OUT", padded + Record("Chess", 0, 0, 0, "")},
      {"RESET keeps the records with accesses", "RESET", survivors},
  };
  for (const std::string rank_mode : {"M", "A"}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.what + ", ranked by " + rank_mode);
      Renew();
      WriteFile("ZEB.CF", "graph.ans\n32767\n" + rank_mode + "\n~\n^\n~\n~\n~\n~\n~\n~\n");
      WriteFile("ZEB.CFL", random_log);
      ExpectRun(Zeb({"Chess", c.action}), 0, "");
      ExpectLog(c.log_after);
      ExpectWellFormedGraph(ReadFile("graph.ans"));
    }
  }
}

TEST_F(HostileInputTest, HundredThousandDoorsWithoutAccesses) {
  // Every door has no accesses; their seconds are a permutation of 0 to
  // 99,999, so ranked by time they come out in descending order of seconds,
  // all but the one with none, which is never picked.
  constexpr std::uint32_t kDoors = 100000;
  constexpr int kListed = 32767;  // the most rows a settings file can ask for
  std::string log;
  log.reserve(kDoors * 41);
  std::vector<std::uint32_t> by_seconds(kDoors);
  char name[16];
  for (std::uint32_t i = 0; i < kDoors; ++i) {
    const std::uint32_t seconds = i * 7919u % kDoors;
    std::snprintf(name, sizeof name, "Z%05u", static_cast<unsigned>(i));
    log += Record(name, 0, 0, seconds, "7/4/123");
    by_seconds[kDoors - 1 - seconds] = i;
  }

  WriteFile("ZEB.CF", PlainSettings("32767"));
  WriteFile("ZEB.CFL", log);
  ExpectRun(Zeb({"Z00000", "OUT"}), 0, "");
  EXPECT_TRUE(ReadFile("ZEB.CFL") == log) << "the log changed";
  const std::string graph = ReadFile("graph.ans");
  ExpectWellFormedGraph(graph);
  std::vector<std::string> lines;
  for (std::size_t start = 0, end; (end = graph.find("\r\n", start)) != std::string::npos; start = end + 2) {
    lines.push_back(graph.substr(start, end - start));
  }
  ASSERT_EQ(lines.size(), 4u + 2 * kListed + 1);
  for (int row = 0; row < kListed; ++row) {
    std::snprintf(name, sizeof name, "Z%05u", static_cast<unsigned>(by_seconds[row]));
    if (lines[4 + 2 * row].compare(0, 12, std::string(name) + "      ") != 0) {
      FAIL() << "row " << row << " is " << lines[4 + 2 * row].substr(0, 12) << ", not " << name;
    }
  }

  // RESET compacts them all away, and the graph of the empty log lists none.
  ExpectRun(Zeb({"Z00000", "RESET"}), 0, "");
  ExpectLog("");
  ExpectFile("graph.ans", PlainHeading() + " \r\n");
}

}  // namespace
}  // namespace zeb::testing
