// The usage history ZEB.CFH on Windows, at the real clock: started by
// zeb-log --keep-history and added to by each run; a history that another
// program holds open, a directory, a read-only file or a link at its name;
// and zeb-log's reports of it, past 2038 in the 32-bit build too, with the
// screen and the chart written over files that another program holds open.
#define NOMINMAX
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "support/history_text.h"
#include "support/screen_text.h"
#include "support/system_words.h"
#include "support/zeb_fixture.h"

namespace zeb::testing {
namespace {

namespace fs = std::filesystem;

std::int64_t Now() { return static_cast<std::int64_t>(::_time64(nullptr)); }

std::int64_t TimeOf(const std::string& record) {
  std::uint64_t time = 0;
  for (int i = 7; i >= 0; --i) time = time << 8 | static_cast<unsigned char>(record[static_cast<std::size_t>(i)]);
  return static_cast<std::int64_t>(time);
}

// Expects `record` to be `expected` but for its time, which lies in [from, to].
void ExpectRecordBetween(const std::string& record, const std::string& expected, std::int64_t from, std::int64_t to) {
  ASSERT_EQ(record.size(), 40u) << Printable(record);
  EXPECT_EQ(Printable(record.substr(8)), Printable(expected.substr(8)));
  EXPECT_GE(TimeOf(record), from);
  EXPECT_LE(TimeOf(record), to);
}

// A handle that another program keeps on a file, closed when it goes.
class Held {
 public:
  Held(const std::string& path, DWORD access, DWORD share)
      : handle_(::CreateFileA(path.c_str(), access, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)) {}
  ~Held() {
    if (handle_ != INVALID_HANDLE_VALUE) ::CloseHandle(handle_);
  }
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;
  bool ok() const { return handle_ != INVALID_HANDLE_VALUE; }

 private:
  HANDLE handle_;
};

class HistoryWindowsTest : public ZebTest {
 public:
  ProcessResult ZebLog(const std::vector<std::string>& args) const {
    ZebRun run;
    run.args = args;
    const fs::path zeb(ZebBinary());
    run.binary = (zeb.parent_path() / ("zeb-log" + zeb.extension().string())).string();
    return Run(run);
  }

  // Expects exit code 0, `output` on standard output and nothing else.
  static void ExpectOutput(const ProcessResult& result, const std::string& output) {
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(Printable(result.standard_error), "");
    EXPECT_EQ(Printable(result.standard_output), Printable(output));
  }
};

TEST_F(HistoryWindowsTest, KeepHistoryStartsItAndEachRunAddsItsChange) {
  WriteFile("ZEB.CF", PlainSettings());
  // Without ZEB.CFH no history is kept, and none is made.
  ExpectRun(Zeb({"Chess", "IN", "NOGRAPH"}), 0, "");
  EXPECT_FALSE(Exists("ZEB.CFH"));

  ExpectOutput(ZebLog({"--keep-history"}),
               "zeb-log: created " + Path("ZEB.CFH") + "; zeb adds every visit to it from now on\n");
  ExpectFile("ZEB.CFH", "");
  ExpectOutput(ZebLog({"--keep-history"}), "zeb-log: the usage history is kept in " + Path("ZEB.CFH") + "\n");

  const std::int64_t before = Now();
  ExpectRun(Zeb({"Chess", "IN", "NOGRAPH"}), 0, "");
  ExpectRun(Zeb({"Poker", "SET", "3", "2"}), 0, "");  // 3 visits of 2 minutes
  ExpectRun(Zeb({"Poker", "RESET", "NOGRAPH"}), 0, "");
  const std::int64_t after = Now();
  const std::string history = ReadFile("ZEB.CFH");
  ASSERT_EQ(history.size(), 120u) << Printable(history);
  ExpectRecordBetween(history.substr(0, 40), HistoryEntry(0, "Chess", 'I'), before, after);
  ExpectRecordBetween(history.substr(40, 40), HistoryEntry(0, "Poker", 'S', 360, 3), before, after);
  ExpectRecordBetween(history.substr(80, 40), HistoryEntry(0, "Poker", 'R'), before, after);
  EXPECT_TRUE(Exists("graph.ans"));
}

// How a run on a board with one change to make fares against a history
// that another program may hold open: how it may share it, or kNotHeld.
constexpr DWORD kNotHeld = ~DWORD{0};
struct HistoryCase {
  std::string what;
  // Arranges the history; returns why the case cannot be played here, or
  // "" when it can.
  std::function<std::string(HistoryWindowsTest&)> arrange;
  DWORD share;
  std::string reason;  // empty: the record is added
};

const std::string kOld = HistoryEntry(5, "Old", 'I');

std::string WriteOld(HistoryWindowsTest& t) {
  t.WriteFile("ZEB.CFH", kOld);
  return "";
}

// Plays each case on a fresh board: a run that cannot add to the history
// tells so with exit code 3, and the log's change stands and the graph is
// drawn as on a board without a history. Returns the cases not played,
// each with why.
std::vector<std::string> Play(HistoryWindowsTest& t, const std::vector<HistoryCase>& cases) {
  const std::vector<std::string> set = {"Chess", "SET", "5", "50"};
  const auto arrange = [&t] {
    t.Renew();
    t.WriteFile("ZEB.CF", PlainSettings());
    t.WriteFile("ZEB.CFL", Record("Chess", 0, 4, 2700, "7/3/123"));
  };
  arrange();
  t.ExpectRun(t.Zeb(set), 0, "");
  const std::string new_log = t.ReadFile("ZEB.CFL"), new_graph = t.ReadFile("graph.ans");
  std::vector<std::string> not_played;
  for (const HistoryCase& c : cases) {
    SCOPED_TRACE(c.what);
    arrange();
    if (const std::string why = c.arrange(t); !why.empty()) {
      not_played.push_back(c.what + ": " + why);
      continue;
    }
    const bool is_file = fs::is_regular_file(fs::symlink_status(t.Path("ZEB.CFH")));
    const std::string history_before = is_file ? t.ReadFile("ZEB.CFH") : "";
    const std::int64_t before = Now();
    ProcessResult result;
    {
      std::optional<Held> held;
      if (c.share != kNotHeld) {
        held.emplace(t.Path("ZEB.CFH"), GENERIC_READ, c.share);
        EXPECT_TRUE(held->ok());
      }
      result = t.Zeb(set);
    }
    const std::int64_t after = Now();
    if (c.reason.empty()) {
      t.ExpectRun(result, 0, "");
      const std::string history = t.ReadFile("ZEB.CFH");
      EXPECT_EQ(history.size(), 80u) << Printable(history);
      if (history.size() == 80) {
        EXPECT_EQ(Printable(history.substr(0, 40)), Printable(kOld));
        ExpectRecordBetween(history.substr(40), HistoryEntry(0, "Chess", 'S', 15000, 5), before, after);
      }
    } else {
      t.ExpectRun(result, 3, "Unable to Add to History " + t.Path("ZEB.CFH") + ": " + c.reason + "\r\n");
      if (is_file) t.ExpectFile("ZEB.CFH", history_before);
    }
    t.ExpectLog(new_log);
    t.ExpectFile("graph.ans", new_graph);
    if (t.Exists("target")) t.ExpectFile("target", kOld);
  }
  return not_played;
}

TEST_F(HistoryWindowsTest, AHistoryHeldOpenOrInTheWayIsAddedToOrToldAbout) {
  const std::vector<std::string> not_played = Play(
      *this, {
                 {"held open by a program that lets others write it (a viewer, zeb-log)", WriteOld,
                  FILE_SHARE_READ | FILE_SHARE_WRITE, ""},
                 {"held open by a program that lets others write and delete it", WriteOld,
                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, ""},
                 {"held open by a program that lets others only read it", WriteOld, FILE_SHARE_READ,
                  SystemWords(ERROR_SHARING_VIOLATION)},
                 {"a directory", [](HistoryWindowsTest& t) { t.MakeDirectory("ZEB.CFH"); return std::string(); },
                  kNotHeld, SystemWords(ERROR_ACCESS_DENIED)},
             });
  EXPECT_TRUE(not_played.empty());
}

TEST_F(HistoryWindowsTest, AReadOnlyHistoryOrALinkAtItsNameIsRefused) {
  const std::vector<std::string> not_played = Play(
      *this,
      {
          {"a read-only file",
           [](HistoryWindowsTest& t) {
             WriteOld(t);
             const std::string path = t.Path("ZEB.CFH");
             if (!::SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_READONLY)) return std::string("cannot set it");
             if (Held(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE).ok()) {
               return std::string("a read-only file can be written all the same (Wine run as root)");
             }
             return std::string();
           },
           kNotHeld, SystemWords(ERROR_ACCESS_DENIED)},
          {"a symbolic link to a file",
           [](HistoryWindowsTest& t) {
             t.WriteFile("target", kOld);
             const std::string link = t.Path("ZEB.CFH");
             const DWORD unprivileged = 0x2;  // SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE
             if (!::CreateSymbolicLinkA(link.c_str(), "target", unprivileged) &&
                 !::CreateSymbolicLinkA(link.c_str(), "target", 0)) {
               return "cannot make one (" + SystemWords(::GetLastError()) + ")";
             }
             const DWORD attributes = ::GetFileAttributesA(link.c_str());
             if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
               return std::string("this system makes no symbolic links (Wine's CreateSymbolicLink does nothing)");
             }
             return std::string();
           },
           kNotHeld, "a link, not a regular file"},
      });
  if (!not_played.empty()) {
    std::string told;
    for (const std::string& line : not_played) told += "\n  " + line;
    GTEST_SKIP() << "not played:" << told;
  }
}

// The reports' local times come from the C runtime's 64-bit calls, in the
// 32-bit build too; the screen and the chart replace their files, or write
// over one that another program holds open.
TEST_F(HistoryWindowsTest, ReportsPast2038AndReplacesHeldFiles) {
  WriteFile("ZEB.CF", PlainSettings());
  const std::int64_t leap_day = SecondsAt("2040-02-29 12:00:00");
  WriteFile("ZEB.CFH", HistoryEntry(leap_day, "Chess", 'I') + HistoryEntry(leap_day + 1800, "Chess", 'O', 1800) +
                           HistoryEntry(leap_day + 7200, "Poker", 'I'));
  const std::string header = "period,first_day,last_day,door,visits,minutes,seconds,last_use,open\r\n";
  ExpectOutput(ZebLog({"--history", "--csv", "--by", "week"}),
               header + "2040-W09,2040-02-27,2040-03-04,Chess,1,30,1800,2040-02-29 12:30:00,0\r\n"
                        "2040-W09,2040-02-27,2040-03-04,Poker,1,0,0,2040-02-29 14:00:00,1\r\n");
  ExpectOutput(ZebLog({"--history", "--csv", "--from", "2040-02-29", "--to", "2040-02-29", "--by", "day"}),
               header + "2040-02-29,2040-02-29,2040-02-29,Chess,1,30,1800,2040-02-29 12:30:00,0\r\n"
                        "2040-02-29,2040-02-29,2040-02-29,Poker,1,0,0,2040-02-29 14:00:00,1\r\n");

  for (const std::string option : {"--graph", "--chart"}) {
    SCOPED_TRACE(option);
    ExpectOutput(ZebLog({option, Path("fresh.out")}), "");
    const std::string made = ReadFile("fresh.out");
    ASSERT_FALSE(made.empty());
    const std::string old = "an old screen, longer than the new one will be" + std::string(40000, '.');
    WriteFile("replaced.out", old);
    ExpectOutput(ZebLog({option, Path("replaced.out")}), "");
    ExpectFile("replaced.out", made);
    WriteFile("held.out", old);
    {
      const Held held(Path("held.out"), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE);
      ASSERT_TRUE(held.ok());
      ExpectOutput(ZebLog({option, Path("held.out")}), "");
    }
    ExpectFile("held.out", made);
    for (const auto& entry : fs::directory_iterator(Path())) {
      EXPECT_EQ(entry.path().filename().string().find(".zeb"), std::string::npos) << entry.path().string();
    }
  }
}

}  // namespace
}  // namespace zeb::testing
