// A root run in a board directory that the board's own account can write:
// whatever that account plants there (links to root's files, links that lead
// nowhere, a race on the scratch file) must not make the run write, create or
// show anything the account could not reach itself.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support/zeb_fixture.h"

namespace zeb::testing {
namespace {

namespace fs = std::filesystem;

// The board's account: any unprivileged user and group will do.
constexpr std::uint32_t kBoardUser = 65534;
constexpr std::uint32_t kBoardGroup = 65534;

const std::string kSettings = "graph.ans\n20\nA\n~\n^\n~\n~\n~\n~\n~\n~\n";
const std::string kSecret = "TOP SECRET, ROOT ONLY\n";

// What a directory holds, entry by entry: kind, mode, owner and contents (or
// a link's target), so that any change shows.
std::map<std::string, std::string> Snapshot(const std::string& directory) {
  std::map<std::string, std::string> entries;
  std::error_code error;
  for (const fs::directory_entry& entry : fs::directory_iterator(directory, error)) {
    struct stat info;
    const std::string path = entry.path().string();
    if (::lstat(path.c_str(), &info) != 0) continue;
    std::string what = std::to_string(info.st_mode) + " " + std::to_string(info.st_uid) + ":" +
                       std::to_string(info.st_gid) + " ";
    if (S_ISLNK(info.st_mode)) {
      what += "-> " + fs::read_symlink(entry.path(), error).string();
    } else if (S_ISREG(info.st_mode)) {
      std::ifstream in(path, std::ios::binary);
      what += std::string(std::istreambuf_iterator<char>(in), {});
    }
    entries[entry.path().filename().string()] = what;
  }
  return entries;
}

// Whether the board's account can run this program: every directory on
// its way must let the account through.
bool BoardAccountCanRun(const std::string& program) {
  const pid_t child = ::fork();
  if (child == 0) {
    if (::setgid(kBoardGroup) != 0 || ::setuid(kBoardUser) != 0) _exit(2);
    _exit(::access(program.c_str(), X_OK) == 0 ? 0 : 1);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

class PrivilegeTest : public ZebTest {
 public:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root: these runs are root in a directory of another account";
    ZebTest::SetUp();
    ::chmod(Path().c_str(), 0755);
    MakeBoard();
  }

  // The board directory, the board account's own, with its settings, and
  // beside it a directory only root can enter, holding root's files.
  void MakeBoard() {
    MakeDirectory("board");
    MakeDirectory("victim");
    ::chmod(Path("victim").c_str(), 0700);
    WriteFile("victim/secret", kSecret);
    ::chmod(Path("victim/secret").c_str(), 0600);
    ASSERT_EQ(::mkfifo(Path("victim/fifo").c_str(), 0600), 0);
    WriteFile("board/ZEB.CF", kSettings);
    GiveToBoard("board/ZEB.CF");
    GiveToBoard("board");
  }

  void GiveToBoard(const std::string& relative) const {
    ASSERT_EQ(::lchown(Path(relative).c_str(), kBoardUser, kBoardGroup), 0) << relative;
  }

  // A link made by the board's account.
  void Plant(const std::string& relative, const std::string& target) const {
    ASSERT_EQ(::symlink(target.c_str(), Path(relative).c_str()), 0) << relative;
    GiveToBoard(relative);
  }

  void PlantFile(const std::string& relative, const std::string& bytes) const {
    WriteFile(relative, bytes);
    GiveToBoard(relative);
  }

  ProcessResult RunOnBoard(const std::vector<std::string>& args) const {
    ZebRun run;
    run.args = args;
    run.zeb = Path("board") + "/";
    run.cwd = "board";
    return Run(run);
  }

  // A run on the board as the board's own account, of a copy of the program
  // under test in bin/ of the test directory (root's, 0755): a build tree
  // under a directory only root may enter (/root) keeps the account from
  // the program itself, not from a copy. Empty when the account cannot
  // reach even the copy (a temporary directory only root may enter).
  std::optional<ProcessResult> RunOnBoardAsTheBoardsAccount(const std::vector<std::string>& args) const {
    const std::string copy = Path("bin/zeb");
    if (!Exists("bin/zeb")) {
      MakeDirectory("bin");
      fs::copy_file(ZebBinary(), copy);
      fs::permissions(copy, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                fs::perms::others_read | fs::perms::others_exec);
    }
    if (!BoardAccountCanRun(copy)) return std::nullopt;
    ProcessOptions options;
    options.working_directory = Path("board");
    options.environment = {{"TZ", "UTC"}, {"PATH", "/usr/bin:/bin"}, {"ZEB", Path("board") + "/"}};
    for (const char* key : {"ASAN_OPTIONS", "UBSAN_OPTIONS"}) {
      if (const char* value = std::getenv(key)) options.environment[key] = value;
    }
    options.user_id = kBoardUser;
    options.group_id = kBoardGroup;
    std::vector<std::string> argv = Emulator();
    argv.push_back(copy);
    argv.insert(argv.end(), args.begin(), args.end());
    return RunProcess(argv, options);
  }

  std::uint32_t OwnerOf(const std::string& relative) const {
    struct stat info;
    EXPECT_EQ(::lstat(Path(relative).c_str(), &info), 0) << relative;
    return info.st_uid;
  }
};

TEST_F(PrivilegeTest, PlantedLinksReachNothingOfRoots) {
  const std::string chess = Record("Chess", 0, 3, 120, "7/2/123");
  const std::string poker = Record("Poker", 0, 5, 600, "7/1/123");
  struct Case {
    std::string what;
    std::function<void(PrivilegeTest&)> plant;
    std::vector<std::vector<std::string>> runs;
    std::string log_after;  // empty: the log's link stays as planted
  };
  const std::vector<Case> cases = {
      {"the scratch file links to root's file during RESET",
       [](PrivilegeTest& t) { t.Plant("board/ZEB.CF$", t.Path("victim/secret")); },
       {{"Poker", "RESET"}}, chess},
      {"the graph links to root's file",
       [](PrivilegeTest& t) { t.Plant("board/graph.ans", t.Path("victim/secret")); }, {{"Chess", "OUT"}},
       poker + chess},
      {"the graph is a link into root's directory that leads nowhere",
       [](PrivilegeTest& t) { t.Plant("board/graph.ans", t.Path("victim/created")); }, {{"Chess", "OUT"}},
       poker + chess},
      {"the graph links to a pipe",
       [](PrivilegeTest& t) { t.Plant("board/graph.ans", t.Path("victim/fifo")); }, {{"Chess", "OUT"}},
       poker + chess},
      {"the log links to root's file",
       [](PrivilegeTest& t) {
         (void)fs::remove(t.Path("board/ZEB.CFL"));
         t.Plant("board/ZEB.CFL", t.Path("victim/secret"));
       },
       {{"Chess", "IN"}, {"Chess", "OUT"}, {"Chess", "RESET"}}, ""},
      {"the lock is a link into root's directory that leads nowhere",
       [](PrivilegeTest& t) { t.Plant("board/ZEB.CFK", t.Path("victim/nologin")); },
       {{"Chess", "IN"}, {"Chess", "OUT"}}, poker + chess},
      {"the settings link to root's file",
       [](PrivilegeTest& t) {
         (void)fs::remove(t.Path("board/ZEB.CF"));
         t.Plant("board/ZEB.CF", t.Path("victim/secret"));
       },
       {{"Chess", "OUT"}}, poker + chess},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Renew();  // a new board, made by SetUp
    PlantFile("board/ZEB.CFL", poker + chess);
    c.plant(*this);
    const std::map<std::string, std::string> victim_before = Snapshot(Path("victim"));
    for (const std::vector<std::string>& args : c.runs) {
      const ProcessResult result = RunOnBoard(args);
      EXPECT_NE(result.exit_code, -1) << args[1];
      EXPECT_EQ(result.standard_error.find("TOP SECRET"), std::string::npos) << result.standard_error;
    }
    EXPECT_EQ(Snapshot(Path("victim")), victim_before);
    // Nothing beside the board and root's directory was created.
    EXPECT_EQ(Snapshot(Path()).size(), 2u);
    for (const auto& [name, what] : Snapshot(Path("board"))) {
      EXPECT_EQ(what.find("TOP SECRET"), std::string::npos) << name << " shows root's file";
      EXPECT_EQ(OwnerOf("board/" + name), kBoardUser) << name;
    }
    if (!c.log_after.empty()) {
      EXPECT_FALSE(fs::is_symlink(Path("board/ZEB.CFL")));
      ExpectFile("board/ZEB.CFL", c.log_after);
    }
  }
}

TEST_F(PrivilegeTest, ScratchFileRacedIntoALinkNeverReachesRootsFile) {
  const std::string chess = Record("Chess", 0, 3, 120, "7/2/123");
  // A RESET whose compaction is refused has still cleared the door, or
  // appended it anew once an earlier RESET had removed it.
  const std::string cleared = Record("Poker", 0, 0, 0, "7/1/123") + chess;
  const std::string appended = chess + Record("Poker", 0, 0, 0, "");
  PlantFile("board/ZEB.CFL", Record("Poker", 0, 5, 600, "7/1/123") + chess);
  const std::map<std::string, std::string> victim_before = Snapshot(Path("victim"));
  // The board's account plants the link again and again while root resets.
  const pid_t planter = ::fork();
  if (planter == 0) {
    if (::setgid(kBoardGroup) != 0 || ::setuid(kBoardUser) != 0) _exit(1);
    const std::string link = Path("board/ZEB.CF$"), target = Path("victim/secret");
    for (;;) {
      // Refused while the name is taken; each success plants the link anew.
      [[maybe_unused]] const int planted = ::symlink(target.c_str(), link.c_str());
    }
  }
  ASSERT_GT(planter, 0);
  int succeeded = 0;
  for (int i = 0; i < 40; ++i) {
    const ProcessResult result = RunOnBoard({"Poker", "RESET", "NOGRAPH"});
    EXPECT_FALSE(fs::is_symlink(Path("board/ZEB.CFL")));
    if (result.exit_code == 0) {
      ++succeeded;
      ExpectFile("board/ZEB.CFL", chess);
    } else {
      EXPECT_EQ(result.exit_code, 4) << result.standard_error;
      const std::string log = ReadFile("board/ZEB.CFL");
      EXPECT_TRUE(log == chess || log == cleared || log == appended) << Printable(log);
    }
  }
  ::kill(planter, SIGKILL);
  ::waitpid(planter, nullptr, 0);
  EXPECT_EQ(Snapshot(Path("victim")), victim_before);
  RecordProperty("resets_that_got_through", succeeded);
}

TEST_F(PrivilegeTest, WhatARootRunCreatesBelongsToTheBoardsAccount) {
  MakeDirectory("www");
  GiveToBoard("www");
  // A board directory of root's own with the graph in the board account's
  // web directory: the graph is still the account's.
  MakeDirectory("rootboard");
  WriteFile("rootboard/ZEB.CF", Path("www/doors.ans") + "\n20\nM\n");
  for (const auto& args : std::vector<std::vector<std::string>>{{"Chess", "IN"}, {"Chess", "OUT"}, {"Go", "RESET"}}) {
    ExpectRun(RunOnBoard(args), 0, "");
    ZebRun run;
    run.args = args;
    run.zeb = Path("rootboard") + "/";
    ExpectRun(Run(run), 0, "");
  }
  for (const char* file : {"board/ZEB.CFL", "board/ZEB.CFK", "board/graph.ans", "www/doors.ans"}) {
    EXPECT_EQ(OwnerOf(file), kBoardUser) << file;
  }
  EXPECT_EQ(OwnerOf("rootboard/ZEB.CFL"), 0u);
  // The board's own runs go on as before.
  for (const char* action : {"IN", "OUT"}) {
    const std::optional<ProcessResult> result = RunOnBoardAsTheBoardsAccount({"Chess", action});
    if (!result) GTEST_SKIP() << "the board's account cannot reach " << Path("bin/zeb") << " in the test directory";
    ExpectRun(*result, 0, "");
  }
  EXPECT_EQ(ReadFile("board/ZEB.CFL").substr(26, 2), std::string("\x02\x00", 2));
}

// zeb-log run as root on the board creates the history, the period's screen
// and the chart as the board's account, as zeb writes the graph.
TEST_F(PrivilegeTest, WhatZebLogWritesAsRootBelongsToTheBoardsAccount) {
  MakeDirectory("www");
  GiveToBoard("www");
  ZebRun zeb_log;
  zeb_log.zeb = Path("board") + "/";
  zeb_log.cwd = "board";
  zeb_log.binary = (fs::path(ZebBinary()).parent_path() / "zeb-log").string();
  zeb_log.args = {"--keep-history"};
  const ProcessResult kept = Run(zeb_log);
  EXPECT_EQ(kept.exit_code, 0) << kept.standard_error;
  for (const char* action : {"IN", "OUT"}) ExpectRun(RunOnBoard({"Chess", action}), 0, "");
  EXPECT_EQ(ReadFile("board/ZEB.CFH").size(), 80u);
  const std::vector<std::vector<std::string>> drawings = {{"--graph", "week.ans", "--last", "7d"},
                                                          {"--graph", Path("www/week.ans")},
                                                          {"--chart", "doors.svg", "--by", "day"},
                                                          {"--chart", Path("www/doors.svg")}};
  for (const std::vector<std::string>& args : drawings) {
    zeb_log.args = args;
    ExpectRun(Run(zeb_log), 0, "");
  }
  for (const char* file : {"board/ZEB.CFH", "board/week.ans", "board/doors.svg", "www/week.ans", "www/doors.svg"}) {
    EXPECT_EQ(OwnerOf(file), kBoardUser) << file;
  }
  EXPECT_NE(ReadFile("board/week.ans").find("Chess"), std::string::npos);
  EXPECT_NE(ReadFile("www/doors.svg").find(">Chess<"), std::string::npos);
}

TEST_F(PrivilegeTest, RootRefusesARootDirectoryThatOthersMayWrite) {
  struct Case {
    mode_t mode;
    std::uint32_t group;
    std::string refusal;  // empty: the run goes ahead as root
  };
  const std::string board_group = "group " + std::to_string(kBoardGroup) + " may write to it";
  const std::vector<Case> cases = {
      {0777, 0, "everyone may write to it"}, {01777, 0, "everyone may write to it"}, {0775, kBoardGroup, board_group},
      {0770, kBoardGroup, board_group}, {0775, 0, ""}, {0755, kBoardGroup, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.mode) + " group " + std::to_string(c.group));
    Renew();
    WriteFile("board/ZEB.CF", kSettings);
    ASSERT_EQ(::chown(Path("board/ZEB.CF").c_str(), 0, 0), 0);
    ASSERT_EQ(::chown(Path("board").c_str(), 0, c.group), 0);
    ASSERT_EQ(::chmod(Path("board").c_str(), c.mode), 0);
    const ProcessResult result = RunOnBoard({"Chess", "IN"});
    if (!c.refusal.empty()) {
      ExpectRun(result, 1,
                "Unsafe Directory: " + Path("board") + ": " + c.refusal + "; zeb will not run there as root\r\n");
      EXPECT_EQ(Snapshot(Path("board")).size(), 1u);
    } else {
      ExpectRun(result, 0, "");
    }
  }
}

}  // namespace
}  // namespace zeb::testing
