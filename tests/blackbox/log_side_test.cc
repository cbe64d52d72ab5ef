// The log side of zeb run as a program: messages, exit codes, and the exact
// bytes of the log after sequences of runs.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "support/zeb_fixture.h"

namespace zeb::testing {
namespace {

const char* const kSyntax = "Syntax: ZEB \"doorname\" IN|OUT|RESET|SET [NOGRAPH]\r\n";
const char* const kT0 = "2023-07-04 12:00:00";

using LogSideTest = ZebTest;

TEST_F(LogSideTest, EveryMessageAndExitCodeOfTheLogSide) {
  const std::string other = Record("Other", 0, 3, 60, "1/2/123");
  struct Case {
    std::string what;
    std::function<void(LogSideTest&, ZebRun&)> arrange;
    std::vector<std::string> args;
    int exit_code;
    // The console's text in the test's directory, which each case renews.
    std::function<std::string(const LogSideTest&)> console;
    std::optional<std::string> log_after;  // nullopt: no log may exist
  };
  const auto says = [](std::string text) { return [text](const LogSideTest&) { return text; }; };
  const std::vector<Case> cases = {
      {"no arguments", nullptr, {}, 2, says(kSyntax), ""},
      {"only a door name", nullptr, {"Chess"}, 2, says(kSyntax), ""},
      {"unknown action", nullptr, {"Chess", "START"}, 2, says(kSyntax), ""},
      {"empty action", nullptr, {"Chess", ""}, 2, says(kSyntax), ""},
      {"action as a prefix", nullptr, {"Chess", "INN"}, 2, says(kSyntax), ""},
      {"settings file nowhere",
       [](LogSideTest&, ZebRun& run) { run.unset_zeb = true; },
       {"Chess", "IN"}, 1, says("Unable to Locate: ZEB.CF\r\n"), std::nullopt},
      {"log directory missing",
       [](LogSideTest& t, ZebRun& run) { run.zeb = t.Path("missing/"); },
       {"Chess", "IN"}, 1,
       [](const LogSideTest& t) { return "Unable to Assess: " + t.Path("missing/ZEB.CFL") + "\r\n"; }, std::nullopt},
      {"SET without a count appends the zeroed record",
       nullptr, {"NewDoor", "SET"}, 4, says(""), Record("NewDoor", 0, 0, 0, "")},
      {"append beyond the file size limit",
       [&other](LogSideTest& t, ZebRun& run) {
         t.WriteFile("ZEB.CFL", other);
         run.file_size_limit = 41;
       },
       {"Chess", "IN"}, 4, says("Hard Drive Full.\r\n"), other},
      {"write back beyond the file size limit",
       [&other](LogSideTest& t, ZebRun& run) {
         t.WriteFile("ZEB.CFL", other + other + other + Record("Chess", 0, 1, 5, "1/1/123"));
         run.file_size_limit = 100;
       },
       {"Chess", "IN"}, 4, says("Error Writing to Hard Drive.\r\n"),
       other + other + other + Record("Chess", 0, 1, 5, "1/1/123")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Renew();
    ZebRun run;
    run.args = c.args;
    if (c.arrange) c.arrange(*this, run);
    if (run.file_size_limit && !CanLimitFileSize()) continue;  // no such limit on this system
    const ProcessResult result = Run(run);
    ExpectRun(result, c.exit_code, c.console(*this));
    if (c.log_after) {
      ExpectLog(*c.log_after);
    } else {
      EXPECT_FALSE(Exists("ZEB.CFL"));
    }
  }
}

struct Step {
  std::string at;
  std::vector<std::string> args;
};

TEST_F(LogSideTest, SequencesOfRunsLeaveTheseExactRecords) {
  if (!CanFakeClock()) GTEST_SKIP() << NoFakeClockReason();
  const std::int32_t t0 = static_cast<std::int32_t>(SecondsAt(kT0));
  const std::string today = "7/4/123";
  const auto at = [](int seconds_after) {
    const std::int64_t t = SecondsAt(kT0) + seconds_after;
    char text[32];
    const std::time_t tt = static_cast<std::time_t>(t);
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", std::gmtime(&tt));
    return std::string(text);
  };
  struct Case {
    std::string what;
    std::vector<Step> steps;
    std::string log;
  };
  const std::vector<Case> cases = {
      {"first IN on a missing log", {{kT0, {"Chess", "IN"}}}, Record("Chess", t0, 1, 0, today)},
      {"IN then OUT 300 s later matches ignoring case and keeps the stored case",
       {{kT0, {"Trade", "IN"}}, {at(300), {"TRADE", "OUT", "NOGRAPH"}}},
       Record("Trade", 0, 1, 300, today)},
      {"a long name is stored and matched by its first 20 characters",
       {{kT0, {"Weekend Chess Tournament", "IN"}}, {at(5), {"Weekend Chess TournaXYZ", "in"}}},
       Record("Weekend Chess Tourna", t0 + 5, 2, 0, today)},
      {"OUT twice: the second changes nothing",
       {{kT0, {"Chess", "IN"}}, {at(60), {"Chess", "OUT", "NOGRAPH"}}, {at(120), {"Chess", "out", "nograph"}}},
       Record("Chess", 0, 1, 60, today)},
      {"IN twice drops the first visit",
       {{kT0, {"Chess", "IN"}}, {at(50), {"Chess", "In"}}, {at(80), {"Chess", "OUT", "NOGRAPH"}}},
       Record("Chess", 0, 2, 30, today)},
      {"OUT of an unknown door appends an idle record",
       {{kT0, {"Ghost", "OUT", "NOGRAPH"}}}, Record("Ghost", 0, 0, 0, "")},
      {"IN NOGRAPH is IN", {{kT0, {"Chess", "IN", "NOGRAPH"}}}, Record("Chess", t0, 1, 0, today)},
      {"SET count and minutes", {{kT0, {"Chess", "SET", "10", "5", "NOGRAPH"}}},
       Record("Chess", 0, 10, 3000, today)},
      {"SET count alone", {{kT0, {"Chess", "IN"}}, {at(9), {"Chess", "SET", "10", "nograph"}}},
       Record("Chess", 0, 10, 0, today)},
      {"SET NOGRAPH reads a count of 0", {{kT0, {"Chess", "SET", "NOGRAPH"}}}, Record("Chess", 0, 0, 0, today)},
      {"doors are appended in the order first named",
       {{kT0, {"Chess", "IN"}}, {at(1), {"Poker", "IN"}}, {at(2), {"chess", "OUT", "NOGRAPH"}}},
       Record("Chess", 0, 1, 2, today) + Record("Poker", t0 + 1, 1, 0, today)},
      {"a clock set back adds nothing",
       {{kT0, {"Chess", "IN"}}, {at(-100), {"Chess", "OUT", "NOGRAPH"}}}, Record("Chess", 0, 1, 0, today)},
      {"31 December 1999", {{"1999-12-31 23:00:00", {"Chess", "SET", "1", "1", "NOGRAPH"}}},
       Record("Chess", 0, 1, 60, "12/31/99")},
      {"31 December 2000 fills all nine bytes",
       {{"2000-12-31 08:00:00", {"Chess", "SET", "1", "1", "NOGRAPH"}}}, Record("Chess", 0, 1, 60, "12/31/100")},
      {"a visit across January 2038",
       {{"2038-01-19 03:14:00", {"Chess", "IN"}}, {"2038-01-19 03:16:00", {"Chess", "OUT", "NOGRAPH"}}},
       Record("Chess", 0, 1, 120, "1/19/138")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Renew();
    // Runs that draw a graph (SET's words after the third are never NOGRAPH)
    // need a settings file.
    WriteFile("ZEB.CF", "graph.ans\n");
    for (const Step& step : c.steps) {
      SCOPED_TRACE(step.at);
      ExpectRun(Zeb(step.args, step.at), 0, "");
    }
    ExpectLog(c.log);
  }
}

TEST_F(LogSideTest, TornLastRecordIsCompletedAndNextRecordStaysAligned) {
  const std::string first = Record("Chess", 0, 4, 2700, "7/4/123");
  const std::string torn = Record("Torn", 0, 9, 99, "1/1/100");
  for (std::size_t kept = 1; kept < 41; ++kept) {
    SCOPED_TRACE("torn record of " + std::to_string(kept) + " bytes");
    Renew();
    WriteFile("ZEB.CFL", first + torn.substr(0, kept));
    ExpectRun(Zeb({"New", "OUT", "NOGRAPH"}), 0, "");
    ExpectLog(first + torn.substr(0, kept) + std::string(41 - kept, '\0') + Record("New", 0, 0, 0, ""));
  }
}

TEST_F(LogSideTest, TornRecordThatMatchesIsWrittenBackWhole) {
  const std::string torn = Record("Torn", 0, 9, 0x00030000, "1/1/100");
  WriteFile("ZEB.CFL", torn.substr(0, 29));  // total_seconds cut after its first byte
  ExpectRun(Zeb({"Torn", "OUT", "NOGRAPH"}), 0, "");
  ExpectLog(Record("Torn", 0, 9, 0, ""));
}

TEST_F(LogSideTest, LogIsCreatedOwnerReadWrite) {
  if (!HasPermissionBits()) GTEST_SKIP() << "files have no permission bits on this system";
  ExpectRun(Zeb({"Chess", "IN"}), 0, "");
  namespace fs = std::filesystem;
  const fs::perms perms = fs::status(Path("ZEB.CFL")).permissions();
  EXPECT_EQ(perms & (fs::perms::group_all | fs::perms::others_all), fs::perms::none);
  EXPECT_EQ(perms & fs::perms::owner_read, fs::perms::owner_read);
  EXPECT_EQ(perms & fs::perms::owner_write, fs::perms::owner_write);
}

// The search's two rules that every system shares.
TEST_F(LogSideTest, SearchWithoutPathLooksInTheCurrentDirectoryOnly) {
  WriteFile("bbs/ZEB.CF", "");
  ZebRun run;
  run.args = {"Chess", "IN"};
  run.unset_zeb = true;
  run.path.reset();
  run.cwd = "bbs";
  ExpectRun(Run(run), 0, "");
  EXPECT_EQ(ReadFile("bbs/ZEB.CFL").size(), 41u);

  run.cwd = "";
  ExpectRun(Run(run), 1, "Unable to Locate: ZEB.CF\r\n");
  EXPECT_FALSE(Exists("ZEB.CFL"));
}

TEST_F(LogSideTest, EmptyZebNamesFilesInTheCurrentDirectory) {
  MakeDirectory("bbs");
  ZebRun run;
  run.args = {"Chess", "IN"};
  run.zeb = "";
  run.cwd = "bbs";
  ExpectRun(Run(run), 0, "");
  EXPECT_TRUE(Exists("bbs/ZEB.CFL"));
}

}  // namespace
}  // namespace zeb::testing
