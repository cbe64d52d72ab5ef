// The board's lock under contention, by either way of waiting: a wait ends
// when the holder lets go, and never lasts much beyond its bound.
#include "platform/file_lock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>

#include "platform/directory.h"
#include "scratch_directory.h"

namespace zeb {
namespace {

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

class FileLockTest : public ScratchDirectoryTest<::testing::TestWithParam<FileLock::Waiting>> {
 protected:
  FileLockTest() : ScratchDirectoryTest("zeb-lock-test-") {}
};

TEST_P(FileLockTest, AWaitEndsAtItsBoundWhileTheLockStaysTaken) {
  FileLock holder;
  ASSERT_TRUE(holder.Acquire(directory_, "ZEB.CFK", 1).ok());
  FileLock waiter;
  const Clock::time_point start = Clock::now();
  const Status waited = waiter.Acquire(directory_, "ZEB.CFK", 1, GetParam());
  const double seconds = SecondsSince(start);
  EXPECT_EQ(waited.code(), Status::Code::kBusy) << waited.message();
  EXPECT_GE(seconds, 0.99);
  EXPECT_LT(seconds, 1.3);
}

TEST_P(FileLockTest, AWaitEndsSoonAfterTheHolderLetsGo) {
  std::optional<FileLock> holder(std::in_place);
  ASSERT_TRUE(holder->Acquire(directory_, "ZEB.CFK", 1).ok());
  std::thread release([&holder] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    holder.reset();  // closing the file gives the lock up
  });
  FileLock waiter;
  const Clock::time_point start = Clock::now();
  const Status waited = waiter.Acquire(directory_, "ZEB.CFK", 10, GetParam());
  const double seconds = SecondsSince(start);
  release.join();
  EXPECT_TRUE(waited.ok()) << waited.message();
  EXPECT_GE(seconds, 0.29);
  // The longest pause between two tries is 50 ms.
  EXPECT_LT(seconds, 0.6);
}

INSTANTIATE_TEST_SUITE_P(BothWaysOfWaiting, FileLockTest,
                         ::testing::Values(FileLock::Waiting::kAsTheFileSystemSuits, FileLock::Waiting::kByTrying),
                         [](const ::testing::TestParamInfo<FileLock::Waiting>& info) {
                           return std::string(info.param == FileLock::Waiting::kByTrying ? "ByTrying"
                                                                                         : "AsTheFileSystemSuits");
                         });

}  // namespace
}  // namespace zeb
