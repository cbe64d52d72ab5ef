// Runs a program as a separate process with a controlled environment, for
// black-box tests.
#ifndef ZEB_TESTS_SUPPORT_PROCESS_H_
#define ZEB_TESTS_SUPPORT_PROCESS_H_

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace zeb::testing {

struct ProcessOptions {
  std::string working_directory;
  // The whole environment of the child; nothing is inherited.
  std::map<std::string, std::string> environment;
  // Largest file the child may write, in bytes (a write beyond it fails with
  // an error rather than a signal).
  std::optional<std::uint64_t> file_size_limit;
  // Runs the child as this user and group, with no supplementary groups
  // (POSIX, and only for a parent running as root).
  std::optional<std::uint32_t> user_id;
  std::optional<std::uint32_t> group_id;
};

struct ProcessResult {
  int exit_code = -1;  // -1 when the child did not exit normally
  std::string standard_output;
  std::string standard_error;
};

ProcessResult RunProcess(const std::vector<std::string>& argv, const ProcessOptions& options);

}  // namespace zeb::testing

#endif  // ZEB_TESTS_SUPPORT_PROCESS_H_
