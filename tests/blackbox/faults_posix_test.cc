// What a failing disk, a killed run, a reader in the middle of a rewrite and
// a hung node do to the board: a run that reports success did the right
// thing, a run that fails says so, and no record and no whole graph is lost.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/screen_text.h"
#include "support/zeb_fixture.h"

namespace zeb::testing {
namespace {

namespace fs = std::filesystem;

const std::string kSettings = PlainSettings("20", 'A');
const char* const kStrace = "/usr/bin/strace";

bool HaveStrace() { return ::access(kStrace, X_OK) == 0; }

// A run under strace: a sanitizer build's leak check cannot work under a
// tracer, so it is left out there.
ZebRun Traced(const std::vector<std::string>& args, std::vector<std::string> strace_options) {
  ZebRun run;
  run.args = args;
  run.wrapper = {kStrace, "-o", "/dev/null", "-qq"};
  run.wrapper.insert(run.wrapper.end(), strace_options.begin(), strace_options.end());
  const char* asan = std::getenv("ASAN_OPTIONS");
  run.extra_environment["ASAN_OPTIONS"] = std::string(asan ? asan : "") + ":detect_leaks=0";
  return run;
}

// The log with every start time and date blanked, for runs whose clock
// differs by a second or a day.
std::string Timeless(std::string log) {
  for (std::size_t at = 0; at + 41 <= log.size(); at += 41) {
    std::memset(&log[at + 22], 0, 4);
    std::memset(&log[at + 32], 0, 9);
  }
  return log;
}

// The numbers of the records in which two logs of equal length differ.
std::vector<std::size_t> DifferingRecords(const std::string& a, const std::string& b) {
  std::vector<std::size_t> differ;
  for (std::size_t at = 0; at < std::max(a.size(), b.size()); at += 41) {
    if (a.compare(at, 41, b, at, 41) != 0) differ.push_back(at / 41);
  }
  return differ;
}

std::string ManyDoors(int count) {
  std::string log;
  for (int i = 0; i < count; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "D%04d", i);
    log += Record(name, 0, static_cast<std::uint16_t>(i % 7), static_cast<std::uint32_t>(60 * i), "7/4/123");
  }
  return log;
}

using FaultTest = ZebTest;

TEST_F(FaultTest, FailedReadOfTheLogStopsTheRunAndKeepsEveryRecord) {
  if (!HaveStrace()) GTEST_SKIP() << "needs strace for fault injection";
  // Three thousand doors take three blocks of reading.
  const std::string log = ManyDoors(3000);
  const std::string old_graph = "the old graph\r\n";
  const std::vector<std::vector<std::string>> commands = {
      {"D2999", "IN"}, {"Newdoor", "IN"}, {"D2999", "OUT"}, {"D0001", "RESET"}, {"D1500", "SET", "3", "4"},
  };
  int failed_runs = 0, injections = 0;
  for (const std::vector<std::string>& args : commands) {
    SCOPED_TRACE(args[0] + " " + args[1]);
    const auto arrange = [&] {
      Renew();
      WriteFile("ZEB.CF", kSettings);
      WriteFile("ZEB.CFL", log);
      WriteFile("graph.ans", old_graph);
    };
    arrange();
    ExpectRun(Zeb(args), 0, "");
    const std::string good_log = Timeless(ReadFile("ZEB.CFL")), good_graph = ReadFile("graph.ans");
    for (int when = 1;; ++when) {
      SCOPED_TRACE("read " + std::to_string(when) + " fails");
      arrange();
      const ProcessResult result = Run(Traced(
          args, {"-P", Path("ZEB.CFL"), "-e", "trace=pread64", "-e", "inject=pread64:error=EIO:when=" + std::to_string(when)}));
      ++injections;
      const std::string log_now = ReadFile("ZEB.CFL");
      if (result.exit_code == 0) {
        EXPECT_TRUE(Timeless(log_now) == good_log) << "a run that succeeded left another log";
        EXPECT_EQ(ReadFile("graph.ans"), good_graph);
        break;  // this run made fewer reads: every read has failed once
      }
      ++failed_runs;
      ExpectRun(result, 1, "Unable to Read " + Path("ZEB.CFL") + ": Input/output error\r\n");
      ExpectFile("graph.ans", old_graph);
      EXPECT_FALSE(Exists("ZEB.CF$"));
      ASSERT_LT(when, 50);
      // The log is the new one whole (only the graph was not drawn), or
      // every record is still there and only the door's own may already
      // hold this run's change, written before the read that failed.
      if (Timeless(log_now) == good_log) continue;
      ASSERT_EQ(log_now.size(), log.size());
      const std::vector<std::size_t> changed = DifferingRecords(log_now, log);
      EXPECT_LE(changed.size(), 1u);
      for (const std::size_t record : changed) EXPECT_EQ(log_now.substr(record * 41, 5), args[0]);
    }
  }
  EXPECT_GT(failed_runs, 0);
  RecordProperty("injected_runs", injections);
}

// Two nodes change the board's shape back and forth (one door comes, then
// goes) while a caller's board reads the graph: every read is a whole screen.
TEST_F(FaultTest, ReaderNeverSeesATornGraph) {
  WriteFile("ZEB.CF", kSettings);
  ExpectRun(Zeb({"Chess", "SET", "3", "4"}), 0, "");
  ExpectRun(Zeb({"Wide Door Name Here", "RESET"}), 0, "");
  const std::string one_door = ReadFile("graph.ans");
  ExpectRun(Zeb({"Wide Door Name Here", "SET", "7", "2"}), 0, "");
  const std::string two_doors = ReadFile("graph.ans");
  ASSERT_NE(one_door.size(), two_doors.size());

  std::atomic<bool> stop{false};
  std::atomic<int> writes{0};
  const auto writer = [&](std::vector<std::string> args) {
    while (!stop) {
      EXPECT_EQ(Zeb(args).exit_code, 0);
      ++writes;
    }
  };
  std::thread adder(writer, std::vector<std::string>{"Wide Door Name Here", "SET", "7", "2"});
  std::thread remover(writer, std::vector<std::string>{"Wide Door Name Here", "RESET"});
  int reads = 0, torn = 0;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  while (std::chrono::steady_clock::now() < until) {
    std::ifstream in(Path("graph.ans"), std::ios::binary);
    const std::string screen((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ++reads;
    if (screen != one_door && screen != two_doors) ++torn;
  }
  stop = true;
  adder.join();
  remover.join();
  EXPECT_EQ(torn, 0) << "of " << reads << " reads during " << writes << " runs";
  EXPECT_GT(writes, 10);
  RecordProperty("graph_reads", reads);
}

// The file the last replacement left behind is rewritten under a lease; a
// process that opens it meanwhile (anyone who may read the directory) waits
// a moment and must not end the run.
TEST_F(FaultTest, OpeningTheKeptGraphFileDoesNotStopARun) {
  WriteFile("ZEB.CF", kSettings);
  ExpectRun(Zeb({"Chess", "SET", "3", "4"}), 0, "");
  ExpectRun(Zeb({"Chess", "SET", "3", "5"}), 0, "");
  const std::string spare = Path(".graph.ans.zeb-spare");
  ASSERT_TRUE(fs::is_regular_file(spare)) << "no kept file to open";

  // The opener is a process of its own, not a thread: the runs are then
  // started from a process with one thread, which a user-mode emulator can
  // fork without stalling on a lock another thread holds.
  int counted[2];
  ASSERT_EQ(::pipe(counted), 0);
  const pid_t opener = ::fork();
  if (opener == 0) {
    static volatile sig_atomic_t stop = 0;
    struct sigaction on_term {};
    on_term.sa_handler = [](int) { stop = 1; };
    ::sigaction(SIGTERM, &on_term, nullptr);
    long opens = 0;
    while (!stop) {
      const int fd = ::open(spare.c_str(), O_RDONLY | O_CLOEXEC);
      if (fd >= 0) {
        ::close(fd);
        ++opens;
      }
    }
    (void)!::write(counted[1], &opens, sizeof opens);
    _exit(0);
  }
  ASSERT_GT(opener, 0);
  int failed = 0;
  for (int run = 0; run < 200; ++run) {
    const ProcessResult result = Zeb({"Chess", "SET", "3", std::to_string(run % 7)});
    if (result.exit_code != 0) ++failed;
  }
  ::kill(opener, SIGTERM);
  long opens = -1;
  (void)!::read(counted[0], &opens, sizeof opens);
  ::waitpid(opener, nullptr, 0);
  ::close(counted[0]);
  ::close(counted[1]);
  EXPECT_EQ(failed, 0) << "of 200 runs, with " << opens << " opens of the kept file";
}

// A run killed at each of its writes, syncs, closes and renames leaves the
// old graph or the new one, whole, and the old log or the new one.
TEST_F(FaultTest, RunKilledAtAnyStepLeavesAWholeGraph) {
  if (!HaveStrace()) GTEST_SKIP() << "needs strace for fault injection";
  const std::string log = Record("Chess", 0, 4, 2700, "7/4/123") + Record("Poker", 0, 0, 0, "");
  const auto arrange = [&] {
    Renew();
    WriteFile("ZEB.CF", kSettings);
    WriteFile("ZEB.CFL", log);
  };
  arrange();
  ExpectRun(Zeb({"Poker", "OUT"}), 0, "");
  const std::string old_graph = ReadFile("graph.ans");
  ExpectRun(Zeb({"Poker", "RESET"}), 0, "");
  const std::string new_log = ReadFile("ZEB.CFL"), new_graph = ReadFile("graph.ans");
  int kills = 0;
  for (const std::string syscall : {"openat", "pwrite64", "fsync", "close", "rename", "fchmod"}) {
    for (int when = 1; when < 40; ++when) {
      SCOPED_TRACE(syscall + " " + std::to_string(when));
      arrange();
      WriteFile("graph.ans", old_graph);
      const ProcessResult result = Run(Traced(
          {"Poker", "RESET"}, {"-e", "trace=" + syscall, "-e", "inject=" + syscall + ":signal=KILL:when=" + std::to_string(when)}));
      const std::string graph = ReadFile("graph.ans"), log_now = ReadFile("ZEB.CFL");
      EXPECT_TRUE(graph == old_graph || graph == new_graph) << Printable(graph);
      EXPECT_TRUE(log_now == log || log_now == new_log) << Printable(log_now);
      if (result.exit_code == 0) {
        EXPECT_EQ(graph, new_graph);
        break;  // the run made fewer such calls
      }
      ++kills;
    }
  }
  EXPECT_GT(kills, 5);
  RecordProperty("kills", kills);
}

TEST_F(FaultTest, FullDiskKeepsTheOldGraph) {
  if (!CanLimitFileSize()) GTEST_SKIP() << "no file-size limit on this system";
  WriteFile("ZEB.CF", kSettings);
  WriteFile("ZEB.CFL", Record("Chess", 0, 4, 2700, "7/4/123"));
  WriteFile("graph.ans", "the old graph\r\n");
  ZebRun run;
  run.args = {"Chess", "OUT"};
  run.file_size_limit = 100;  // room for the log, not for a screen
  ExpectRun(Run(run), 255, "");
  ExpectFile("graph.ans", "the old graph\r\n");
  std::set<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(Path())) names.insert(entry.path().filename().string());
  EXPECT_EQ(names, (std::set<std::string>{"ZEB.CF", "ZEB.CFK", "ZEB.CFL", "graph.ans"}));
}

// A process that holds the board's lock on `lock_path` with `command` (an
// open-file or a classic record lock) for `seconds`, or until it is killed
// when negative; returns once the lock is held. -1 when it could not be.
pid_t HoldBoardLock(const std::string& lock_path, int command, int seconds) {
  int ready[2];
  if (::pipe(ready) != 0) return -1;
  const pid_t holder = ::fork();
  if (holder == 0) {
    const int fd = ::open(lock_path.c_str(), O_RDWR | O_CREAT, 0600);
    struct flock range;
    std::memset(&range, 0, sizeof range);
    range.l_type = F_WRLCK;
    range.l_whence = SEEK_SET;
    range.l_len = 1;
    if (fd < 0 || ::fcntl(fd, command, &range) != 0) _exit(1);
    (void)!::write(ready[1], "x", 1);
    if (seconds < 0) {
      for (;;) ::pause();
    }
    ::sleep(static_cast<unsigned>(seconds));
    _exit(0);
  }
  ::close(ready[1]);
  char byte;
  const bool held = holder > 0 && ::read(ready[0], &byte, 1) == 1;
  ::close(ready[0]);
  if (holder > 0 && !held) ::waitpid(holder, nullptr, 0);
  return held ? holder : -1;
}

// A node that has hung with the lock held: every other run gives up after a
// bounded wait, says which file it waited for, and changes nothing. The lock
// may be held as an open-file lock (another zeb) or as a classic record lock
// (what a Windows build under Wine, Samba or NFS holds).
class HeldLockTest : public ZebTest, public ::testing::WithParamInterface<int> {};

TEST_P(HeldLockTest, RunGivesUpAfterABoundedWait) {
  WriteFile("ZEB.CF", kSettings);
  const std::string log = Record("Chess", 0, 4, 2700, "7/4/123");
  WriteFile("ZEB.CFL", log);
  const pid_t holder = HoldBoardLock(Path("ZEB.CFK"), GetParam(), -1);
  ASSERT_GT(holder, 0);
  const auto started = std::chrono::steady_clock::now();
  const ProcessResult result = Zeb({"Chess", "IN"});
  const double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  ::kill(holder, SIGKILL);
  ::waitpid(holder, nullptr, 0);
  ExpectRun(result, 1, "Board Busy: " + Path("ZEB.CFK") + "\r\n");
  ExpectLog(log);
  EXPECT_GE(waited, 29.0);
  EXPECT_LT(waited, 90.0);
}

INSTANTIATE_TEST_SUITE_P(OpenFileAndClassicLocks, HeldLockTest, ::testing::Values(F_OFD_SETLK, F_SETLK));

// An OUT that waits for another node's lock credits the door's time, not the
// wait: the visit ended when the OUT started.
TEST_F(FaultTest, OutThatWaitsForTheLockCreditsOnlyTheDoorsTime) {
  constexpr int kDoorSeconds = 2, kHeldSeconds = 4;
  const auto opened = static_cast<std::int32_t>(std::time(nullptr) - kDoorSeconds);
  WriteFile("ZEB.CFL", Record("Chess", opened, 1, 0, "7/4/123"));
  const pid_t holder = HoldBoardLock(Path("ZEB.CFK"), F_OFD_SETLK, kHeldSeconds);
  ASSERT_GT(holder, 0);
  const auto started = std::chrono::steady_clock::now();
  ExpectRun(Zeb({"Chess", "OUT", "NOGRAPH"}), 0, "");
  const double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  ::waitpid(holder, nullptr, 0);
  EXPECT_GE(waited, kHeldSeconds - 1.0) << "the OUT did not wait for the lock";
  const std::string log = ReadFile("ZEB.CFL");
  ASSERT_EQ(log.size(), 41u);
  std::uint32_t credited = 0;
  for (int i = 3; i >= 0; --i) credited = credited << 8 | static_cast<unsigned char>(log[28 + i]);
  // A second more where the clock ticked between the two readings.
  EXPECT_GE(credited, static_cast<std::uint32_t>(kDoorSeconds));
  EXPECT_LE(credited, static_cast<std::uint32_t>(kDoorSeconds + 1));
}

}  // namespace
}  // namespace zeb::testing
