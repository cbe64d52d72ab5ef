// A fresh directory of the test's own under the system's temporary
// directory, opened as the programs open the board's, and removed with all
// it holds at the end of the test.
#ifndef ZEB_TESTS_PLATFORM_SCRATCH_DIRECTORY_H_
#define ZEB_TESTS_PLATFORM_SCRATCH_DIRECTORY_H_

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <system_error>

#include "platform/directory.h"

namespace zeb {

// Its SetUp makes the directory and opens it, its TearDown removes it.
template <typename Base>
class ScratchDirectoryTest : public Base {
 protected:
  explicit ScratchDirectoryTest(const char* prefix) : prefix_(prefix) {}

  void SetUp() override {
    namespace fs = std::filesystem;
    std::random_device seed;
    for (int attempt = 0; directory_path_.empty() && attempt < 100; ++attempt) {
      const fs::path candidate = fs::temp_directory_path() / (prefix_ + std::to_string(seed()));
      if (fs::create_directory(candidate)) directory_path_ = candidate.string();
    }
    ASSERT_FALSE(directory_path_.empty());
    ASSERT_TRUE(directory_.Open(directory_path_ + static_cast<char>(fs::path::preferred_separator)).ok());
  }
  void TearDown() override {
    std::error_code ignored;
    std::filesystem::remove_all(directory_path_, ignored);
  }

  std::string prefix_;
  std::string directory_path_;
  Directory directory_;
};

}  // namespace zeb

#endif  // ZEB_TESTS_PLATFORM_SCRATCH_DIRECTORY_H_
