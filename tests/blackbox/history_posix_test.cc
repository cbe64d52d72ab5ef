// A usage history that cannot be added to: a link, a directory, a FIFO, a
// file the run may not write, a disk that fails at the append, a run killed
// there. The log's change stands and the graph is drawn; a failure is told
// with exit code 3; the history holds whole records only.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "support/history_text.h"
#include "support/screen_text.h"
#include "support/zeb_fixture.h"

namespace zeb::testing {
namespace {

namespace fs = std::filesystem;

const char* const kStrace = "/usr/bin/strace";
const char* const kT0 = "2023-07-04 12:00:00";

// An unprivileged account for a run that root would not be stopped in.
constexpr std::uint32_t kUnprivileged = 65534;

class HistoryFaultTest : public ZebTest {
 public:
  // The board: a visit to Chess open since 300 seconds before kT0, and the
  // history holding one record.
  void Arrange() {
    Renew();
    WriteFile("ZEB.CF", PlainSettings());
    WriteFile("ZEB.CFL", Record("Chess", static_cast<std::int32_t>(SecondsAt(kT0) - 300), 4, 2700, "7/3/123"));
  }
  // Chess OUT at kT0, as `wrapper` (strace's words) runs it.
  ProcessResult Out(const std::vector<std::string>& wrapper = {}) const {
    ZebRun run;
    run.args = {"Chess", "OUT"};
    if (wrapper.empty()) {
      run.at = kT0;
      return Run(run);
    }
    // The clock goes to zeb alone, through strace.
    run.binary = PreloadableZebBinary();
    run.wrapper = wrapper;
    run.wrapper.insert(run.wrapper.end(), {"-E", "LD_PRELOAD=" + FaketimeLibrary(), "-E", std::string("FAKETIME=") + kT0,
                                           "-E", "FAKETIME_NO_CACHE=1"});
    // A sanitizer build's leak check cannot work under a tracer.
    const char* asan = std::getenv("ASAN_OPTIONS");
    run.extra_environment["ASAN_OPTIONS"] = std::string(asan ? asan : "") + ":detect_leaks=0";
    return Run(run);
  }
  std::string Message(const std::string& reason) const {
    return "Unable to Add to History " + Path("ZEB.CFH") + ": " + reason + "\r\n";
  }
};

const std::string kOld = HistoryEntry(5, "Old", 'I');

TEST_F(HistoryFaultTest, AHistoryThatCannotBeAddedToIsToldAndChangesNothingElse) {
  if (!CanFakeClock()) GTEST_SKIP() << NoFakeClockReason();
  const bool have_strace = ::access(kStrace, X_OK) == 0;
  // What the run does where the history can be added to.
  Arrange();
  WriteFile("ZEB.CFH", kOld);
  ExpectRun(Out(), 0, "");
  const std::string new_log = ReadFile("ZEB.CFL"), new_graph = ReadFile("graph.ans");
  const std::string out_record = HistoryEntry(SecondsAt(kT0), "Chess", 'O', 300);
  ExpectFile("ZEB.CFH", kOld + out_record);

  // strace's words for a fault at `calls` on the history; its path is the
  // directory's of the run, which each case renews.
  const auto injected = [](const std::string& calls, const std::string& what) {
    return std::vector<std::string>{"-e", "trace=" + calls, "-e", "inject=" + calls + ":" + what};
  };
  struct Case {
    std::string what;
    std::function<void(HistoryFaultTest&)> arrange;
    std::vector<std::string> fault;  // strace's words, empty for none
    std::string reason;
    // What the history holds after the run, when it is a regular file:
    // then a next run adds to it after its last whole record.
    std::optional<std::string> history_after;
    std::function<void(const HistoryFaultTest&)> check = nullptr;
  };
  const std::vector<Case> cases = {
      {"a link to a file is not followed",
       [](HistoryFaultTest& t) {
         t.WriteFile("target", kOld);
         ASSERT_EQ(::symlink("target", t.Path("ZEB.CFH").c_str()), 0);
       },
       {}, "a link, not a regular file", std::nullopt,
       [](const HistoryFaultTest& t) {
         t.ExpectFile("target", kOld);
         EXPECT_EQ(fs::read_symlink(t.Path("ZEB.CFH")).string(), "target");
       }},
      {"a dangling link is not followed",
       [](HistoryFaultTest& t) { ASSERT_EQ(::symlink("nowhere", t.Path("ZEB.CFH").c_str()), 0); },
       {}, "a link, not a regular file", std::nullopt,
       [](const HistoryFaultTest& t) { EXPECT_FALSE(t.Exists("nowhere")); }},
      {"a directory", [](HistoryFaultTest& t) { t.MakeDirectory("ZEB.CFH"); }, {}, "Is a directory", std::nullopt,
       [](const HistoryFaultTest& t) { EXPECT_TRUE(fs::is_empty(t.Path("ZEB.CFH"))); }},
      {"a FIFO", [](HistoryFaultTest& t) { ASSERT_EQ(::mkfifo(t.Path("ZEB.CFH").c_str(), 0600), 0); }, {},
       "not a regular file", std::nullopt},
      {"the write fails with EIO", [](HistoryFaultTest& t) { t.WriteFile("ZEB.CFH", kOld); },
       injected("pwrite64", "error=EIO"), "Input/output error", kOld},
      {"the write fails with ENOSPC", [](HistoryFaultTest& t) { t.WriteFile("ZEB.CFH", kOld); },
       injected("pwrite64", "error=ENOSPC"), "No space left on device", kOld},
      {"the write fails with ENOSPC over a torn tail",
       [](HistoryFaultTest& t) { t.WriteFile("ZEB.CFH", kOld + std::string(17, '\xEE')); },
       injected("pwrite64", "error=ENOSPC"), "No space left on device", kOld + std::string(17, '\xEE')},
      {"the close fails with EIO after the write", [](HistoryFaultTest& t) { t.WriteFile("ZEB.CFH", kOld); },
       injected("close", "error=EIO"), "Input/output error", kOld + out_record},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (!c.fault.empty() && !have_strace) continue;  // told below
    Arrange();
    c.arrange(*this);
    std::vector<std::string> wrapper;
    if (!c.fault.empty()) wrapper = {kStrace, "-o", "/dev/null", "-qq", "-P", Path("ZEB.CFH")};
    wrapper.insert(wrapper.end(), c.fault.begin(), c.fault.end());
    ExpectRun(Out(wrapper), 3, Message(c.reason));
    ExpectLog(new_log);
    ExpectFile("graph.ans", new_graph);
    if (c.check) c.check(*this);
    if (!c.history_after) continue;
    ExpectFile("ZEB.CFH", *c.history_after);
    // The next run's record follows the last whole one.
    ExpectRun(Zeb({"Chess", "IN", "NOGRAPH"}, kT0), 0, "");
    const std::string whole = c.history_after->substr(0, c.history_after->size() / 40 * 40);
    ExpectFile("ZEB.CFH", whole + HistoryEntry(SecondsAt(kT0), "Chess", 'I'));
  }
  if (!have_strace) GTEST_SKIP() << "the failing disk needs strace for fault injection";
}

// A run killed at any of the history's calls has written the log's change
// and leaves the history as it was or with the one new record.
TEST_F(HistoryFaultTest, RunKilledAtTheAppendKeepsTheLogsChangeAndWholeRecords) {
  if (!CanFakeClock()) GTEST_SKIP() << NoFakeClockReason();
  if (::access(kStrace, X_OK) != 0) GTEST_SKIP() << "needs strace to kill the run at a call";
  Arrange();
  WriteFile("ZEB.CFH", kOld);
  ExpectRun(Out(), 0, "");
  const std::string new_log = ReadFile("ZEB.CFL");
  const std::string out_record = HistoryEntry(SecondsAt(kT0), "Chess", 'O', 300);
  const std::string in_record = HistoryEntry(SecondsAt(kT0), "Chess", 'I');
  int kills = 0;
  for (const std::string calls : {"%fstat", "pwrite64", "close"}) {
    for (int when = 1;; ++when) {
      SCOPED_TRACE(calls + " " + std::to_string(when));
      ASSERT_LT(when, 10);
      Arrange();
      WriteFile("ZEB.CFH", kOld);
      const ProcessResult result =
          Out({kStrace, "-o", "/dev/null", "-qq", "-P", Path("ZEB.CFH"), "-e", "trace=" + calls, "-e",
               "inject=" + calls + ":signal=KILL:when=" + std::to_string(when)});
      const std::string history = ReadFile("ZEB.CFH");
      if (result.exit_code == 0) {  // the run made fewer such calls on the history
        ExpectFile("ZEB.CFH", kOld + out_record);
        break;
      }
      ++kills;
      EXPECT_TRUE(result.exit_code == -1 || result.exit_code == 128 + 9) << result.exit_code;
      ExpectLog(new_log);
      EXPECT_TRUE(history == kOld || history == kOld + out_record) << Printable(history);
      ExpectRun(Zeb({"Chess", "IN", "NOGRAPH"}, kT0), 0, "");
      ExpectFile("ZEB.CFH", history + in_record);
    }
  }
  EXPECT_GE(kills, 3);
  RecordProperty("kills", kills);
}

// A history the run may not write: root is not stopped by its mode, so a
// root test runs zeb as an unprivileged account that owns the board.
TEST_F(HistoryFaultTest, AReadOnlyHistoryIsToldAndTheLogsRecordStands) {
  if (!CanFakeClock()) GTEST_SKIP() << NoFakeClockReason();
  Arrange();
  WriteFile("ZEB.CFH", kOld);
  ASSERT_EQ(::chmod(Path("ZEB.CFH").c_str(), 0444), 0);
  ZebRun run;
  run.args = {"Chess", "OUT"};
  run.at = kT0;
  if (::geteuid() == 0) {
    for (const std::string name : {"", "ZEB.CF", "ZEB.CFL", "ZEB.CFH"}) {
      ASSERT_EQ(::lchown(Path(name).c_str(), kUnprivileged, kUnprivileged), 0) << name;
    }
    run.user_id = kUnprivileged;
    run.group_id = kUnprivileged;
    const ProcessResult probe = RunProcess({"/usr/bin/test", "-x", PreloadableZebBinary()},
                                           ProcessOptions{{}, {}, {}, kUnprivileged, kUnprivileged});
    if (probe.exit_code != 0) GTEST_SKIP() << "account " << kUnprivileged << " cannot reach " << PreloadableZebBinary();
  }
  ExpectRun(Run(run), 3, Message("Permission denied"));
  ExpectLog(Record("Chess", 0, 4, 3000, "7/3/123"));
  ExpectFile("ZEB.CFH", kOld);
  EXPECT_TRUE(Exists("graph.ans"));
}

}  // namespace
}  // namespace zeb::testing
