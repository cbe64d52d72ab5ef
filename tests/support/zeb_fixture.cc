#include "support/zeb_fixture.h"

#ifdef _WIN32
#include <windows.h>
#endif

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

namespace zeb::testing {

namespace fs = std::filesystem;

namespace {

constexpr char kSeparator = static_cast<char>(fs::path::preferred_separator);

}  // namespace

void ZebTest::SetUp() {
  // create_directory() reports whether it made the directory, so a name
  // already taken is simply drawn again.
  std::random_device seed;
  std::mt19937_64 random(seed());
  const fs::path base = fs::temp_directory_path();
  for (int attempt = 0; attempt < 100; ++attempt) {
    const fs::path candidate = base / ("zeb-test-" + std::to_string(random() % 1000000000000u));
    std::error_code error;
    if (fs::create_directory(candidate, error)) {
      directory_ = candidate.string();
      return;
    }
  }
  FAIL() << "cannot create a test directory in " << base.string();
}

void ZebTest::TearDown() {
  if (directory_.empty()) return;
  std::error_code ignored;
  fs::permissions(directory_, fs::perms::owner_all, fs::perm_options::add, ignored);
#ifdef _WIN32
  // A read-only file would stop the directory from being removed.
  std::error_code error;
  for (fs::recursive_directory_iterator it(directory_, error), end; !error && it != end; it.increment(error)) {
    ::SetFileAttributesA(it->path().string().c_str(), FILE_ATTRIBUTE_NORMAL);
  }
#endif
  fs::remove_all(directory_, ignored);
  directory_.clear();
}

void ZebTest::Renew() {
  TearDown();
  SetUp();
}

std::string ZebTest::Path(const std::string& relative) const {
  return relative.empty() ? directory_ : directory_ + kSeparator + fs::path(relative).make_preferred().string();
}

void ZebTest::WriteFile(const std::string& relative, const std::string& bytes) const {
  fs::create_directories(fs::path(Path(relative)).parent_path());
  std::ofstream out(Path(relative), std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  ASSERT_TRUE(out.good()) << "cannot write " << Path(relative);
}

std::string ZebTest::ReadFile(const std::string& relative) const {
  std::ifstream in(Path(relative), std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

bool ZebTest::Exists(const std::string& relative) const {
  std::error_code ignored;
  return fs::exists(fs::symlink_status(Path(relative), ignored));
}

void ZebTest::MakeDirectory(const std::string& relative) const { fs::create_directories(Path(relative)); }

bool ZebTest::CanFakeClock() { return fs::exists(ZEB_FAKETIME_LIBRARY); }

const char* ZebTest::NoFakeClockReason() {
#ifdef _WIN32
  return "a Windows program cannot be given a clock of its own here (libfaketime is for Linux programs)";
#else
  return "libfaketime is not installed (apt-get install -y libfaketime)";
#endif
}

bool ZebTest::CanLimitFileSize() { return ZEB_CAN_LIMIT_FILE_SIZE; }

bool ZebTest::HasPermissionBits() { return ZEB_HAS_PERMISSION_BITS; }

ProcessResult ZebTest::Run(const ZebRun& run) const {
  ProcessOptions options;
  options.working_directory = fs::path(run.cwd).is_absolute() ? run.cwd : Path(run.cwd);
  options.environment["TZ"] = "UTC";
  if (run.path) options.environment["PATH"] = *run.path;
  if (!run.unset_zeb) options.environment["ZEB"] = run.zeb.value_or(directory_ + kSeparator);
  if (!run.at.empty()) {
    options.environment["LD_PRELOAD"] = ZEB_FAKETIME_LIBRARY;
    options.environment["FAKETIME"] = run.at;
    options.environment["FAKETIME_NO_CACHE"] = "1";
  }
  // A sanitizer build's settings reach the program under test too.
  for (const char* key : {"ASAN_OPTIONS", "UBSAN_OPTIONS"}) {
    if (const char* value = std::getenv(key)) options.environment[key] = value;
  }
  for (const auto& [key, value] : run.extra_environment) options.environment[key] = value;
  options.file_size_limit = run.file_size_limit;
  options.user_id = run.user_id;
  options.group_id = run.group_id;
  std::vector<std::string> argv = run.wrapper;
  const std::vector<std::string> emulator = Emulator();
  argv.insert(argv.end(), emulator.begin(), emulator.end());
  // A static binary ignores LD_PRELOAD: a run at a chosen date runs the
  // dynamically linked build of the same program.
  argv.push_back(!run.binary.empty() ? run.binary : run.at.empty() ? ZebBinary() : PreloadableZebBinary());
  argv.insert(argv.end(), run.args.begin(), run.args.end());
  return RunProcess(argv, options);
}

ProcessResult ZebTest::Zeb(const std::vector<std::string>& args, const std::string& at) const {
  ZebRun run;
  run.args = args;
  run.at = at;
  return Run(run);
}

void ZebTest::ExpectRun(const ProcessResult& result, int exit_code, const std::string& console) {
  EXPECT_EQ(result.exit_code, exit_code);
  EXPECT_EQ(Printable(result.standard_error), Printable(console));
  EXPECT_EQ(result.standard_output, "");
}

void ZebTest::ExpectFile(const std::string& relative, const std::string& bytes) const {
  ASSERT_TRUE(Exists(relative)) << relative;
  EXPECT_EQ(Printable(ReadFile(relative)), Printable(bytes)) << relative;
}

std::string ZebBinary() { return fs::path(ZEB_BINARY).make_preferred().string(); }

std::string PreloadableZebBinary() { return fs::path(ZEB_PRELOADABLE_BINARY).make_preferred().string(); }

std::vector<std::string> Emulator() { return {ZEB_EMULATOR}; }

std::string FaketimeLibrary() { return ZEB_FAKETIME_LIBRARY; }

std::string Record(const std::string& name, std::int32_t start_time, std::uint16_t times_accessed,
                   std::uint32_t total_seconds, const std::string& last_used) {
  std::string bytes(41, '\0');
  bytes.replace(0, std::min<std::size_t>(name.size(), 22), name.substr(0, 22));
  const auto put = [&bytes](std::size_t at, std::uint32_t value, int size) {
    for (int i = 0; i < size; ++i) bytes[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
  };
  put(22, static_cast<std::uint32_t>(start_time), 4);
  put(26, times_accessed, 2);
  put(28, total_seconds, 4);
  bytes.replace(32, std::min<std::size_t>(last_used.size(), 9), last_used.substr(0, 9));
  return bytes;
}

std::int64_t SecondsAt(const std::string& at) {
  std::tm parts{};
  std::sscanf(at.c_str(), "%d-%d-%d %d:%d:%d", &parts.tm_year, &parts.tm_mon, &parts.tm_mday, &parts.tm_hour,
              &parts.tm_min, &parts.tm_sec);
  // Days since 1970-01-01 of a date in the proleptic Gregorian calendar
  // (H. Hinnant's days_from_civil), as the C library has no portable
  // inverse of gmtime.
  const std::int64_t year = parts.tm_year - (parts.tm_mon <= 2 ? 1 : 0);
  const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
  const std::int64_t year_of_era = year - era * 400;
  const std::int64_t month = parts.tm_mon;
  const std::int64_t day_of_year = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + parts.tm_mday - 1;
  const std::int64_t day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  const std::int64_t days = era * 146097 + day_of_era - 719468;
  return days * 86400 + parts.tm_hour * 3600 + parts.tm_min * 60 + parts.tm_sec;
}

std::string Printable(const std::string& bytes) {
  std::string out;
  char hex[8];
  for (const unsigned char c : bytes) {
    if (c >= 32 && c < 127 && c != '\\') {
      out += static_cast<char>(c);
    } else {
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    }
  }
  return out;
}

}  // namespace zeb::testing
