// Work a root run has done in a directory that another account controls: a
// process of its own does it as that account, its result comes back whole,
// and it is killed the moment it stops, when its time is up or when it
// dies, while the caller stays root and is left with no child.
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <vector>

#include "platform/privilege.h"
#include "scratch_directory.h"

namespace zeb {
namespace {

constexpr uid_t kAccount = 65534;

// Who the work runs as, and whether it may be traced, as its Status's text.
Status WhoWorks(const Directory&) {
  return Status::SystemError("uid " + std::to_string(::getuid()) + "/" + std::to_string(::geteuid()) + " gid " +
                                 std::to_string(::getgid()) + " groups " + std::to_string(::getgroups(0, nullptr)),
                             "dumpable " + std::to_string(::prctl(PR_GET_DUMPABLE, 0, 0, 0, 0)));
}

Status SleepLong(const Directory&) {
  timespec minute{60, 0};
  while (::nanosleep(&minute, &minute) != 0 && errno == EINTR) {
  }
  return Status::Ok();
}

struct WorkCase {
  const char* what;
  DirectoryWork work;
  int seconds;  // given to the work
  Status::Code code;
  std::string told_what;
  std::string told_reason;
  double at_least_seconds;
  double under_seconds;
};

class TrustedDirectoryTest : public ScratchDirectoryTest<::testing::Test> {
 protected:
  TrustedDirectoryTest() : ScratchDirectoryTest("zeb-trusted-test-") {}

  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root: the work is done as another account";
    ScratchDirectoryTest::SetUp();
    ASSERT_EQ(::chmod(directory_path_.c_str(), 0755), 0);
    for (const auto& [name, owner] : {std::pair{"account", kAccount}, std::pair{"root", uid_t{0}}}) {
      const std::string path = directory_path_ + "/" + name;
      ASSERT_EQ(::mkdir(path.c_str(), 0755), 0);
      ASSERT_EQ(::chown(path.c_str(), owner, owner), 0);
    }
    // The directories are named from the scratch directory, so the walk
    // starts there and not at "/", which the emulator of a cross build's
    // tests maps to the target's root.
    ASSERT_EQ(::chdir(directory_path_.c_str()), 0);
  }

  void TearDown() override {
    ASSERT_EQ(::chdir("/"), 0);
    ScratchDirectoryTest::TearDown();
  }

  static std::string Prefix(const char* name) { return std::string(name) + "/"; }
};

TEST_F(TrustedDirectoryTest, WorkAsTheAccountIsBoundAndTellsWhatItReturned) {
  const std::string process = "the process acting as account 65534 ";
  const std::vector<WorkCase> cases = {
      {"a failure comes back whole",
       [](const Directory&) {
         return Status::SystemError(std::string("cannot \x1b[2J do \0 it", 17), "a reason\r\n", Status::Code::kNotOurs);
       },
       30, Status::Code::kNotOurs, std::string("cannot \x1b[2J do \0 it", 17), "a reason\r\n", 0, 5},
      {"it runs as the account alone, and cannot be traced", WhoWorks, 30, Status::Code::kFailed,
       "uid 65534/65534 gid 65534 groups 0", "dumpable 0", 0, 5},
      {"it stops", [](const Directory&) { ::raise(SIGSTOP); return Status::Ok(); }, 30, Status::Code::kStopped,
       "cannot finish the work of account 65534", process + "was stopped, and was killed", 0, 5},
      {"it outlasts its time", SleepLong, 1, Status::Code::kStopped, "cannot finish the work of account 65534",
       process + "took longer than 1 second, and was killed", 1, 5},
      {"it dies", [](const Directory&) { ::raise(SIGKILL); return Status::Ok(); }, 30, Status::Code::kStopped,
       "cannot finish the work of account 65534", process + "was killed by signal 9", 0, 5},
      {"it ends without telling", [](const Directory&) -> Status { ::_exit(0); }, 30, Status::Code::kStopped,
       "cannot finish the work of account 65534", process + "ended without telling what it did", 0, 5},
  };
  for (const WorkCase& c : cases) {
    SCOPED_TRACE(c.what);
    const auto start = std::chrono::steady_clock::now();
    const Status done = InTrustedDirectory(Prefix("account"), {{"graph.ans"}}, c.seconds, c.work);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(done.code(), c.code) << done.message();
    EXPECT_EQ(done.what(), c.told_what);
    EXPECT_EQ(done.reason(), c.told_reason);
    EXPECT_GE(seconds, c.at_least_seconds);
    EXPECT_LT(seconds, c.under_seconds);
    EXPECT_EQ(::geteuid(), 0u);
    EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1) << "a child is left";
  }
}

// Where root stays root, the work is done in this very process.
TEST_F(TrustedDirectoryTest, WorkWhereRootStaysRootIsDoneInThisProcess) {
  pid_t worked_in = 0;
  const Status done = InTrustedDirectory(Prefix("root"), {{"graph.ans"}}, 30, [&worked_in](const Directory&) {
    worked_in = ::getpid();
    return Status::Error("done", Status::Code::kNoSpace);
  });
  EXPECT_EQ(done.code(), Status::Code::kNoSpace);
  EXPECT_EQ(worked_in, ::getpid());
}

}  // namespace
}  // namespace zeb
