// A disk that fails only when the written log is closed or synced: the run
// says so and exits 4, and the log keeps every record, old or new.
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "support/screen_text.h"
#include "support/zeb_fixture.h"

namespace zeb::testing {
namespace {

const char* const kStrace = "/usr/bin/strace";

// The log with every start time and date blanked, for runs whose clock
// differs by a second or a day.
std::string Timeless(std::string log) {
  for (std::size_t at = 0; at + 41 <= log.size(); at += 41) {
    std::memset(&log[at + 22], 0, 4);
    std::memset(&log[at + 32], 0, 9);
  }
  return log;
}

using CloseFaultTest = ZebTest;

TEST_F(CloseFaultTest, FailedCloseOrSyncOfTheLogIsReportedAndLosesNoRecord) {
  if (::access(kStrace, X_OK) != 0) GTEST_SKIP() << "needs strace for fault injection";
  const std::string chess = Record("Chess", 0, 4, 2700, "7/4/123"), go = Record("Go", 0, 1, 60, "7/3/123");
  const std::string log = chess + Record("Poker", 0, 5, 600, "7/1/123") + go;
  // A RESET whose compaction fails has still cleared the door in place.
  const std::string cleared = chess + Record("Poker", 0, 0, 0, "7/1/123") + go;
  struct Case {
    std::string what;
    std::vector<std::string> args;
    std::string aimed_at;  // the path strace aims at, in the board ("" is the board directory itself)
    std::string calls;     // the system calls that fail
    std::string error;
    std::string console;  // the whole message, or its start when `prefix_only`
    bool prefix_only = false;
  };
  std::vector<Case> cases;
  const std::vector<std::pair<std::string, std::string>> close_errors = {
      {"EIO", "Error Writing to Hard Drive.\r\n"}, {"ENOSPC", "Hard Drive Full.\r\n"}};
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"Poker", "IN"}, {"Poker", "OUT"}, {"Poker", "SET", "3", "4"}}) {
    for (const auto& [error, console] : close_errors) {
      cases.push_back({args[1] + ", close of the log fails with " + error, args, "ZEB.CFL", "close", error, console});
    }
  }
  cases.push_back({"RESET, sync of the compacted log fails", {"Poker", "RESET"}, "ZEB.CF$", "fsync,fdatasync", "EIO",
                   "Unable to Compact the Log: ", true});
  cases.push_back({"RESET, sync of the board directory after the rename fails", {"Poker", "RESET"}, "",
                   "fsync,fdatasync", "EIO", "Unable to Compact the Log: ", true});

  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto arrange = [&] {
      Renew();
      WriteFile("ZEB.CF", PlainSettings("20", 'A'));
      WriteFile("ZEB.CFL", log);
      WriteFile("ZEB.CFK", "");
    };
    arrange();
    ExpectRun(Zeb(c.args), 0, "");
    const std::string new_log = ReadFile("ZEB.CFL");
    arrange();
    ZebRun run;
    run.args = c.args;
    run.wrapper = {kStrace, "-o", "/dev/null", "-qq", "-P", c.aimed_at.empty() ? Path() : Path(c.aimed_at), "-e",
                   "trace=" + c.calls, "-e", "inject=" + c.calls + ":error=" + c.error};
    // A sanitizer build's leak check cannot work under a tracer.
    const char* asan = std::getenv("ASAN_OPTIONS");
    run.extra_environment["ASAN_OPTIONS"] = std::string(asan ? asan : "") + ":detect_leaks=0";
    const ProcessResult result = Run(run);
    if (c.prefix_only) {
      EXPECT_EQ(result.exit_code, 4);
      EXPECT_EQ(result.standard_error.rfind(c.console, 0), 0u) << Printable(result.standard_error);
      EXPECT_EQ(result.standard_error.find("\r\n"), result.standard_error.size() - 2)
          << "one line: " << Printable(result.standard_error);
    } else {
      ExpectRun(result, 4, c.console);
    }
    const std::string log_now = ReadFile("ZEB.CFL");
    const bool reset = c.args[1] == "RESET";
    EXPECT_TRUE(log_now == log || (reset && log_now == cleared) || Timeless(log_now) == Timeless(new_log))
        << Printable(log_now);
  }
}

}  // namespace
}  // namespace zeb::testing
