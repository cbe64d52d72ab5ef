// A fresh temporary directory per test and a way to run the built `zeb` in
// it with a controlled environment and clock.
#ifndef ZEB_TESTS_SUPPORT_ZEB_FIXTURE_H_
#define ZEB_TESTS_SUPPORT_ZEB_FIXTURE_H_

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support/process.h"

namespace zeb::testing {

// Everything a black-box run may vary.
struct ZebRun {
  std::vector<std::string> args;  // after the program name
  // The clock of the run, as "YYYY-MM-DD hh:mm:ss" UTC; the real clock when empty.
  std::string at;
  // ZEB's value; by default the test directory with a trailing separator.
  // Set `unset_zeb` to search for the settings file instead.
  std::optional<std::string> zeb;
  bool unset_zeb = false;
  std::optional<std::string> path = std::string("/usr/bin:/bin");
  std::string cwd;  // relative to the test directory, or absolute
  std::optional<std::uint64_t> file_size_limit;
  std::map<std::string, std::string> extra_environment;
  // The program to run; the one under test when empty.
  std::string binary;
  // A command that runs zeb (strace, say), put in front of it.
  std::vector<std::string> wrapper;
  // Runs zeb as this user and group (POSIX; the test must run as root).
  std::optional<std::uint32_t> user_id;
  std::optional<std::uint32_t> group_id;
};

class ZebTest : public ::testing::Test {
 public:
  void SetUp() override;
  void TearDown() override;
  // Starts over in a new empty directory (for tables of cases).
  void Renew();

  // Absolute path of `relative` inside the test directory.
  std::string Path(const std::string& relative = "") const;
  void WriteFile(const std::string& relative, const std::string& bytes) const;
  std::string ReadFile(const std::string& relative) const;
  bool Exists(const std::string& relative) const;
  void MakeDirectory(const std::string& relative) const;

  ProcessResult Run(const ZebRun& run) const;
  // Expects this exit code, these console bytes and nothing on standard output.
  static void ExpectRun(const ProcessResult& result, int exit_code, const std::string& console);
  // Expects the file to exist with exactly these bytes.
  void ExpectFile(const std::string& relative, const std::string& bytes) const;
  void ExpectLog(const std::string& bytes) const { ExpectFile("ZEB.CFL", bytes); }
  // A run with the defaults and these arguments at time `at`.
  ProcessResult Zeb(const std::vector<std::string>& args, const std::string& at = "") const;

  // Whether runs can be given a clock of their own on this machine.
  static bool CanFakeClock();
  // Why not, for a skip's message.
  static const char* NoFakeClockReason();
  // Whether ZebRun::file_size_limit can be imposed on this system.
  static bool CanLimitFileSize();
  // Whether files carry owner, group and others permission bits here (on
  // Windows std::filesystem only derives them from the read-only attribute).
  static bool HasPermissionBits();

 private:
  std::string directory_;
};

// The path of the built program under test.
std::string ZebBinary();
// The same program linked dynamically, for runs that preload libfaketime;
// ZebBinary() itself where that is already dynamic.
std::string PreloadableZebBinary();

// The libfaketime that runs at a chosen date preload; empty where there is
// none. A wrapper (strace, say) hands it to zeb alone: one built for another
// architecture cannot be preloaded into the wrapper.
std::string FaketimeLibrary();

// The command that runs the built programs when they are built for another
// architecture (the emulator and its options), put in front of them; empty
// for a native build.
std::vector<std::string> Emulator();

// 41 record bytes built field by field, independently of the code under
// test's encoder.
std::string Record(const std::string& name, std::int32_t start_time, std::uint16_t times_accessed,
                   std::uint32_t total_seconds, const std::string& last_used);

// Calendar seconds of a "YYYY-MM-DD hh:mm:ss" UTC time.
std::int64_t SecondsAt(const std::string& at);

// Renders bytes readably for failure messages.
std::string Printable(const std::string& bytes);

}  // namespace zeb::testing

#endif  // ZEB_TESTS_SUPPORT_ZEB_FIXTURE_H_
