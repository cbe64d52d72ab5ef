// zeb on Windows run as a program: where it looks for its settings file and
// how it spells the path it found (drive letter, backslashes, upper case),
// how it reads a command line that the C runtime splits into arguments, and
// what it does when another program holds its log.
#define NOMINMAX
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "support/screen_text.h"
#include "support/zeb_fixture.h"

namespace zeb::testing {
namespace {

namespace fs = std::filesystem;

std::string Upper(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

std::string Lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

// "C:" for a test directory on drive C.
std::string DriveOf(const std::string& path) { return path.substr(0, 2); }

// Read-only is set last: Wine keeps the other attributes in an extended
// attribute of the file, which only root can still change once the file has
// lost its write permission.
void AddAttributes(const std::string& path, DWORD attributes) {
  const DWORD old = ::GetFileAttributesA(path.c_str());
  ASSERT_NE(old, INVALID_FILE_ATTRIBUTES) << path;
  const DWORD others = attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY);
  if (others != 0) {
    ASSERT_TRUE(::SetFileAttributesA(path.c_str(), old | others)) << path;
  }
  ASSERT_TRUE(::SetFileAttributesA(path.c_str(), old | attributes)) << path;
  ASSERT_EQ(::GetFileAttributesA(path.c_str()) & attributes, attributes) << path;
}

class LocateTest : public ZebTest {};

struct Case {
  std::string what;
  std::function<void(LocateTest&, ZebRun&)> arrange;
  // The log path the message shows, from the test directory's path.
  std::function<std::string(const LocateTest&)> shown;
};

// The log path is read from the message of a log that cannot be opened: a
// directory stands where the log would be.
void ExpectLogLookedForAt(LocateTest& test, const Case& c) {
  SCOPED_TRACE(c.what);
  test.Renew();
  ZebRun run;
  run.args = {"Chess", "IN"};
  run.unset_zeb = true;
  c.arrange(test, run);
  const std::string shown = c.shown(test);
  ASSERT_TRUE(fs::create_directories(shown)) << shown;
  test.ExpectRun(test.Run(run), 1, "Unable to Assess: " + shown + "\r\n");
}

TEST_F(LocateTest, SettingsFileIsLocatedThroughZebOrTheSearch) {
  const auto searched = [](const std::string& directory) {
    return [directory](const LocateTest& t) { return Upper(t.Path(directory)) + "\\ZEB.CFL"; };
  };
  const std::vector<Case> cases = {
      {"ZEB with a trailing backslash is used as it stands, letter case and all",
       [](LocateTest& t, ZebRun& run) {
         run.unset_zeb = false;
         run.zeb = t.Path("doors") + "\\";
       },
       [](const LocateTest& t) { return t.Path("doors") + "\\ZEB.CFL"; }},
      {"ZEB without a trailing backslash gets none",
       [](LocateTest& t, ZebRun& run) {
         run.unset_zeb = false;
         run.zeb = t.Path("doors");
       },
       [](const LocateTest& t) { return t.Path("doors") + "ZEB.CFL"; }},
      {"ZEB with forward slashes keeps them",
       [](LocateTest& t, ZebRun& run) {
         run.unset_zeb = false;
         run.zeb = t.Path() + "/doors/";
       },
       [](const LocateTest& t) { return t.Path() + "/doors/ZEB.CFL"; }},
      {"settings file in the current directory",
       [](LocateTest& t, ZebRun& run) {
         run.cwd = "board";
         t.WriteFile("board/ZEB.CF", "");
         t.WriteFile("other/ZEB.CF", "");
         run.path = t.Path("other");
       },
       searched("board")},
      {"first PATH entry that holds it wins",
       [](LocateTest& t, ZebRun& run) {
         t.WriteFile("b/ZEB.CF", "");
         t.WriteFile("c/ZEB.CF", "");
         run.path = t.Path("a") + ";" + t.Path("b") + ";" + t.Path("c");
       },
       searched("b")},
      {"a lower-case entry is shown in upper case",
       [](LocateTest& t, ZebRun& run) {
         t.WriteFile("bbs/ZEB.CF", "");
         run.path = Lower(t.Path("bbs"));
       },
       searched("bbs")},
      {"an entry with forward slashes, dots, dot-dots and a trailing slash",
       [](LocateTest& t, ZebRun& run) {
         t.WriteFile("bbs/ZEB.CF", "");
         run.path = t.Path() + "/x/.//../bbs/./";
       },
       searched("bbs")},
      {"an entry with a trailing backslash",
       [](LocateTest& t, ZebRun& run) {
         t.WriteFile("bbs/ZEB.CF", "");
         run.path = t.Path("bbs") + "\\";
       },
       searched("bbs")},
      {"a relative entry is taken from the current directory",
       [](LocateTest& t, ZebRun& run) {
         run.cwd = "home";
         t.MakeDirectory("home/sub");
         t.WriteFile("bbs/ZEB.CF", "");
         run.path = "nowhere;sub\\..\\..\\bbs";
       },
       searched("bbs")},
      {"a relative entry on the current drive is taken from the current directory",
       [](LocateTest& t, ZebRun& run) {
         run.cwd = "home";
         t.MakeDirectory("home");
         t.WriteFile("bbs/ZEB.CF", "");
         run.path = Lower(DriveOf(t.Path())) + "..\\bbs";
       },
       searched("bbs")},
      {"an entry from the root of the current drive",
       [](LocateTest& t, ZebRun& run) {
         t.WriteFile("bbs/ZEB.CF", "");
         run.path = t.Path("bbs").substr(2);
       },
       searched("bbs")},
      {"a directory named ZEB.CF counts",
       [](LocateTest& t, ZebRun& run) {
         t.MakeDirectory("bbs/ZEB.CF");
         run.path = t.Path("bbs");
       },
       searched("bbs")},
      {"a hidden ZEB.CF counts",
       [](LocateTest& t, ZebRun& run) {
         t.WriteFile("bbs/ZEB.CF", "");
         AddAttributes(t.Path("bbs/ZEB.CF"), FILE_ATTRIBUTE_HIDDEN);
         run.path = t.Path("bbs");
       },
       searched("bbs")},
      {"a read-only system ZEB.CF counts",
       [](LocateTest& t, ZebRun& run) {
         t.WriteFile("bbs/ZEB.CF", "");
         AddAttributes(t.Path("bbs/ZEB.CF"), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_SYSTEM);
         run.path = t.Path("bbs");
       },
       searched("bbs")},
      {"entries are separated by semicolons only",
       [](LocateTest& t, ZebRun& run) {
         t.WriteFile("bbs/ZEB.CF", "");
         t.WriteFile("a b/ZEB.CF", "");
         t.WriteFile("a,b/ZEB.CF", "");
         run.path = t.Path("a b") + ";" + t.Path("bbs");
       },
       searched("a b")},
  };
  for (const Case& c : cases) ExpectLogLookedForAt(*this, c);
}

TEST_F(LocateTest, NoHitAnywhereCreatesNoLog) {
  MakeDirectory("bbs/ZEB.CFX");
  WriteFile("bbs/ZEB.CF.TXT", "");
  WriteFile("bbs/ZEB", "");
  ZebRun run;
  run.args = {"Chess", "IN"};
  run.unset_zeb = true;
  run.path = "nowhere;" + Path("bbs") + ";;" + Path("bbs/ZEB.CF") + ";" + DriveOf(Path()) + "nowhere";
  ExpectRun(Run(run), 1, "Unable to Locate: ZEB.CF\r\n");
  EXPECT_FALSE(Exists("ZEB.CFL"));
  EXPECT_FALSE(Exists("bbs/ZEB.CFL"));
}

// Rows that need a whole drive: ZEB_TEST_SCRATCH_DRIVE names a drive ("Y:")
// in whose root these tests make, and then delete, the entries ZEB.CF,
// ZEB.CFL, HOME and BBS (scripts/test-windows.sh maps one under Wine).
class ScratchDriveTest : public LocateTest {
 public:
  void SetUp() override {
    LocateTest::SetUp();
    const char* drive = std::getenv("ZEB_TEST_SCRATCH_DRIVE");
    if (drive == nullptr || *drive == '\0') GTEST_SKIP() << "ZEB_TEST_SCRATCH_DRIVE is not set";
    drive_ = Upper(std::string(drive).substr(0, 1)) + ":";
    ASSERT_NE(::GetFileAttributesA((drive_ + "\\").c_str()), INVALID_FILE_ATTRIBUTES) << drive_;
    Clear();
  }
  void TearDown() override {
    if (!drive_.empty()) Clear();
    LocateTest::TearDown();
  }

  // `relative` on the scratch drive, from its root.
  std::string OnDrive(const std::string& relative) const { return drive_ + "\\" + relative; }
  const std::string& drive() const { return drive_; }

  // Removes what the rows put on the drive, and only that.
  void Clear() const {
    std::error_code ignored;
    for (const char* name : {"ZEB.CF", "ZEB.CFL", "HOME", "BBS"}) fs::remove_all(OnDrive(name), ignored);
  }

 private:
  std::string drive_;
};

// An empty file at `path`, with the directories leading to it.
void Touch(const std::string& path) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary);
  ASSERT_TRUE(fs::exists(path)) << path;
}

TEST_F(ScratchDriveTest, DriveLettersAndEmptyEntriesNameRootsAndDriveDirectories) {
  struct DriveCase {
    std::string what;
    std::function<void(ScratchDriveTest&, ZebRun&)> arrange;
    std::string shown;  // on the scratch drive, from its root
  };
  // Windows keeps the current directory of each drive other than the
  // current one in a variable named "=X:".
  const std::vector<DriveCase> cases = {
      {"a drive letter and colon alone name the drive's root, not its current directory",
       [](ScratchDriveTest& t, ZebRun& run) {
         Touch(t.OnDrive("HOME/ZEB.CF"));
         Touch(t.OnDrive("ZEB.CF"));
         run.extra_environment["=" + t.drive()] = t.OnDrive("HOME");
         run.path = t.Path("nowhere") + ";" + Lower(t.drive());
       },
       "ZEB.CFL"},
      {"an empty entry names the root of the current drive",
       [](ScratchDriveTest& t, ZebRun& run) {
         Touch(t.OnDrive("ZEB.CF"));
         fs::create_directories(t.OnDrive("HOME"));
         run.cwd = t.OnDrive("HOME");
         run.path = t.Path("nowhere") + ";;" + t.Path("nowhere");
       },
       "ZEB.CFL"},
      {"an empty PATH is one empty entry",
       [](ScratchDriveTest& t, ZebRun& run) {
         Touch(t.OnDrive("ZEB.CF"));
         fs::create_directories(t.OnDrive("HOME"));
         run.cwd = t.OnDrive("HOME");
         run.path = "";
       },
       "ZEB.CFL"},
      {"a relative entry on another drive starts at that drive's root when it has no current directory",
       [](ScratchDriveTest& t, ZebRun& run) {
         Touch(t.OnDrive("BBS/ZEB.CF"));
         Touch(t.OnDrive("HOME/BBS/ZEB.CF"));
         run.path = Lower(t.drive()) + "bbs";
       },
       "BBS\\ZEB.CFL"},
      {"a relative entry on another drive starts at that drive's current directory",
       [](ScratchDriveTest& t, ZebRun& run) {
         Touch(t.OnDrive("BBS/ZEB.CF"));
         Touch(t.OnDrive("HOME/BBS/ZEB.CF"));
         run.extra_environment["=" + t.drive()] = t.OnDrive("home");
         run.path = Lower(t.drive()) + "bbs";
       },
       "HOME\\BBS\\ZEB.CFL"},
      {"a relative entry on the current drive starts at the current directory",
       [](ScratchDriveTest& t, ZebRun& run) {
         Touch(t.OnDrive("ZEB.CF"));
         Touch(t.OnDrive("HOME/BBS/ZEB.CF"));
         run.cwd = t.OnDrive("HOME");
         run.path = t.drive() + "bbs;" + t.drive();
       },
       "HOME\\BBS\\ZEB.CFL"},
  };
  for (const DriveCase& c : cases) {
    SCOPED_TRACE(c.what);
    Renew();
    ZebRun run;
    run.args = {"Chess", "IN"};
    run.unset_zeb = true;
    c.arrange(*this, run);
    const std::string shown = OnDrive(c.shown);
    ASSERT_TRUE(fs::create_directories(shown)) << shown;
    ExpectRun(Run(run), 1, "Unable to Assess: " + shown + "\r\n");
  }
}

using CommandLineTest = ZebTest;

// The C runtime splits the command line at blanks and tabs outside double
// quotes; the test's process runner quotes each argument so that it comes
// back whole, and the stored door name shows what zeb was given.
TEST_F(CommandLineTest, QuotedArgumentsArriveWhole) {
  struct NameCase {
    std::string given;
    std::string stored;
  };
  const std::vector<NameCase> cases = {
      {"Weekend Chess Tournament", "Weekend Chess Tourna"},
      {"Chess Club", "Chess Club"},
      {"Tab\tand  blanks ", "Tab\tand  blanks "},
      {"say \"hi\"", "say \"hi\""},
      {"\"", "\""},
      {"back\\slash", "back\\slash"},
      {"trailing backslash\\", "trailing backslash\\"},
      {"two\\\\\"quoted\\\\", "two\\\\\"quoted\\\\"},
      {"", ""},
  };
  for (const NameCase& c : cases) {
    SCOPED_TRACE(Printable(c.given));
    Renew();
    ExpectRun(Zeb({c.given, "OUT", "NOGRAPH"}), 0, "");
    ExpectLog(Record(c.stored, 0, 0, 0, ""));
  }
}

TEST_F(CommandLineTest, QuotedNameWithBlanksMatchesItsRecord) {
  WriteFile("ZEB.CFL", Record("Weekend Chess Tourna", 0, 3, 90, "7/4/123"));
  ExpectRun(Zeb({"WEEKEND CHESS TOURNAMENT FINAL", "OUT", "NOGRAPH"}), 0, "");
  ExpectLog(Record("Weekend Chess Tourna", 0, 3, 90, "7/4/123"));
}

using HeldLogTest = ZebTest;

// Another program (a virus scanner, a backup) that holds the log open
// without letting it be replaced: RESET keeps trying for a moment, then gives
// up with the whole log still in place and no temporary file left behind.
TEST_F(HeldLogTest, ResetThatCannotReplaceTheLogKeepsEveryRecord) {
  WriteFile("ZEB.CFL", Record("Poker", 0, 5, 600, "7/1/123") + Record("Chess", 0, 3, 120, "7/2/123"));
  const HANDLE held = ::CreateFileA(Path("ZEB.CFL").c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  const ProcessResult result = Zeb({"Poker", "RESET", "NOGRAPH"});
  ::CloseHandle(held);
  EXPECT_EQ(result.exit_code, 4);
  EXPECT_EQ(result.standard_error.rfind("Unable to Compact the Log: ", 0), 0u) << result.standard_error;
  EXPECT_EQ(result.standard_error.substr(result.standard_error.size() - 2), "\r\n");
  EXPECT_EQ(result.standard_output, "");
  ExpectLog(Record("Poker", 0, 0, 0, "7/1/123") + Record("Chess", 0, 3, 120, "7/2/123"));
  EXPECT_FALSE(Exists("ZEB.CF$"));

  // Once the other program lets go, the same RESET compacts.
  ExpectRun(Zeb({"Poker", "RESET", "NOGRAPH"}), 0, "");
  ExpectLog(Record("Chess", 0, 3, 120, "7/2/123"));
}

// A board that keeps the graph open without letting it be replaced still
// gets the new screen: written over the old one in place once the retries
// are spent, with no temporary file left behind.
TEST_F(HeldLogTest, GraphHeldOpenIsRewrittenInPlace) {
  WriteFile("ZEB.CF", PlainSettings("20", 'A'));
  WriteFile("ZEB.CFL", Record("Chess", 0, 3, 120, "7/2/123"));
  ExpectRun(Zeb({"Chess", "OUT"}), 0, "");
  const std::string screen = ReadFile("graph.ans");
  WriteFile("graph.ans", "an old screen, longer than the new one will be" + std::string(4000, '.'));
  const HANDLE held = ::CreateFileA(Path("graph.ans").c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  const ProcessResult result = Zeb({"Chess", "OUT"});
  ::CloseHandle(held);
  ExpectRun(result, 0, "");
  ExpectFile("graph.ans", screen);
  for (const auto& entry : std::filesystem::directory_iterator(Path())) {
    EXPECT_EQ(entry.path().filename().string().find(".zeb"), std::string::npos) << entry.path().string();
  }
}

}  // namespace
}  // namespace zeb::testing
