// RESET's compaction: which records survive, and that a failure never costs
// the log a record.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/screen_text.h"
#include "support/zeb_fixture.h"

namespace zeb::testing {
namespace {

using CompactionTest = ZebTest;

const std::string kSettings = PlainSettings("20", 'A');
const std::string kHeading = PlainHeading();

TEST_F(CompactionTest, ResetKeepsTheOtherDoorsWithAccessesInTheirOrder) {
  struct Case {
    std::string what;
    std::string log_before;
    std::vector<std::string> args;
    std::string log_after;
  };
  const std::string poker = Record("Poker", 0, 5, 600, "7/1/123");
  const std::string trivia = Record("Trivia", 0, 0, 0, "");
  const std::string chess = Record("Chess", 0, 3, 120, "7/2/123");
  const std::string go = Record("Go", 0, 1, 60, "7/3/123");
  const std::vector<Case> cases = {
      {"reset door and zero-access doors go, order kept", poker + trivia + chess + go,
       {"Poker", "RESET", "NOGRAPH"}, chess + go},
      {"reset of a door not in the log", chess + trivia + go, {"Nobody", "reset", "nograph"}, chess + go},
      {"reset of the only door leaves an empty log", poker, {"poker", "RESET", "NOGRAPH"}, ""},
      {"a torn last record with accesses survives whole", chess + go.substr(0, 28),
       {"Trivia", "RESET", "NOGRAPH"}, chess + Record("Go", 0, 1, 0, "")},
      {"a torn last record without accesses goes", chess + go.substr(0, 26),
       {"Trivia", "RESET", "NOGRAPH"}, chess},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Renew();
    WriteFile("ZEB.CFL", c.log_before);
    ExpectRun(Zeb(c.args), 0, "");
    ExpectLog(c.log_after);
    EXPECT_FALSE(Exists("ZEB.CF$"));
  }
}

TEST_F(CompactionTest, StaleTemporaryFileIsReplacedNotMerged) {
  const std::string chess = Record("Chess", 0, 3, 120, "7/2/123");
  WriteFile("ZEB.CF$", Record("Stale", 0, 9, 9, "1/1/100") + Record("Old", 0, 2, 2, "1/1/100"));
  WriteFile("ZEB.CFL", Record("Poker", 0, 5, 600, "7/1/123") + chess);
  ExpectRun(Zeb({"Poker", "RESET", "NOGRAPH"}), 0, "");
  ExpectLog(chess);
  EXPECT_FALSE(Exists("ZEB.CF$"));
}

TEST_F(CompactionTest, GraphIsDrawnFromTheCompactedLog) {
  WriteFile("ZEB.CF", kSettings);
  WriteFile("ZEB.CFL", Record("Poker", 0, 5, 600, "7/1/123") + Record("Trivia", 0, 0, 0, "") +
                           Record("Chess", 0, 3, 0, "7/2/123"));
  ExpectRun(Zeb({"Poker", "RESET"}), 0, "");
  ExpectFile("graph.ans", kHeading +
                              "Chess       " + std::string(55, '\xDC') + " " + " 7/2/123\r\n" +
                              "[3/0]       " + std::string(56, ' ') + "\r\n" +
                              " \r\n");

  // Then the only door goes too: the graph keeps its heading and closing line.
  ExpectRun(Zeb({"Chess", "RESET"}), 0, "");
  ExpectLog("");
  ExpectFile("graph.ans", kHeading + " \r\n");
}

TEST_F(CompactionTest, NewLogIsOwnerReadWriteOnly) {
  if (!HasPermissionBits()) GTEST_SKIP() << "files have no permission bits on this system";
  namespace fs = std::filesystem;
  WriteFile("ZEB.CFL", Record("Poker", 0, 5, 600, "7/1/123") + Record("Chess", 0, 3, 120, "7/2/123"));
  fs::permissions(Path("ZEB.CFL"), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                       fs::perms::others_read);
  ExpectRun(Zeb({"Poker", "RESET", "NOGRAPH"}), 0, "");
  const fs::perms perms = fs::status(Path("ZEB.CFL")).permissions();
  EXPECT_EQ(perms & (fs::perms::group_all | fs::perms::others_all), fs::perms::none);
}

TEST_F(CompactionTest, FullDiskLeavesEveryRecordInTheLog) {
  if (!CanLimitFileSize()) GTEST_SKIP() << "no file size limit on this system";
  std::string others;
  for (int i = 0; i < 10; ++i) others += Record("Door" + std::to_string(i), 0, 1, 60, "7/1/123");
  WriteFile("ZEB.CFL", Record("Poker", 0, 5, 600, "7/1/123") + others);
  ZebRun run;
  run.args = {"Poker", "RESET"};
  run.file_size_limit = 100;  // the survivors need 410 bytes
  ExpectRun(Run(run), 4, "Hard Drive Full.\r\n");
  // The reset record was written back before the compaction began.
  ExpectLog(Record("Poker", 0, 0, 0, "7/1/123") + others);
  EXPECT_FALSE(Exists("ZEB.CF$"));
}

TEST_F(CompactionTest, TemporaryFileThatCannotBeCreatedLeavesTheLogAlone) {
  const std::string log = Record("Poker", 0, 5, 600, "7/1/123") + Record("Chess", 0, 3, 120, "7/2/123");
  WriteFile("ZEB.CFL", log);
  WriteFile("ZEB.CF$/in-the-way", "");  // a directory stands where the temporary file goes
  const ProcessResult result = Zeb({"Poker", "RESET", "NOGRAPH"});
  EXPECT_EQ(result.exit_code, 4);
  EXPECT_EQ(result.standard_error.rfind("Unable to Compact the Log: ", 0), 0u) << result.standard_error;
  EXPECT_EQ(result.standard_error.substr(result.standard_error.size() - 2), "\r\n");
  ExpectLog(Record("Poker", 0, 0, 0, "7/1/123") + Record("Chess", 0, 3, 120, "7/2/123"));
}

}  // namespace
}  // namespace zeb::testing
