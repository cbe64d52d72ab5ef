// Whom a root run acts as: root where only root controls the way to the board
// (and, on its own, the way to the graph), the one account that controls it
// otherwise, and nobody where two accounts, a group or everyone may write
// there. Whatever an account plants or swaps on the way, the run must not
// write, create or show anything that account could not reach itself.
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "support/history_text.h"
#include "support/zeb_fixture.h"

namespace zeb::testing {
namespace {

namespace fs = std::filesystem;

struct Owner {
  std::uint32_t user;
  std::uint32_t group;
  bool operator==(const Owner& other) const { return user == other.user && group == other.group; }
};

void PrintTo(const Owner& owner, std::ostream* out) { *out << owner.user << ":" << owner.group; }

constexpr Owner kRoot{0, 0};
// The board's account, and another local account beside it.
constexpr Owner kBoardAccount{65534, 65534};
constexpr Owner kOtherAccount{4242, 4242};

const std::string kSecret = "TOP SECRET, ROOT ONLY\n";
const std::string kPlanted = "planted by another account\r\n";

std::string SettingsNaming(const std::string& graph) { return graph + "\n20\nA\n~\n^\n~\n~\n~\n~\n~\n~\n"; }

// A file's kind, mode, owner and contents (or a link's target).
std::string Describe(const std::string& path) {
  struct stat info;
  if (::lstat(path.c_str(), &info) != 0) return "missing";
  std::string what = std::to_string(info.st_mode) + " " + std::to_string(info.st_uid) + ":" +
                     std::to_string(info.st_gid) + " ";
  std::error_code error;
  if (S_ISLNK(info.st_mode)) {
    what += "-> " + fs::read_symlink(path, error).string();
  } else if (S_ISREG(info.st_mode)) {
    std::ifstream in(path, std::ios::binary);
    what += std::string(std::istreambuf_iterator<char>(in), {});
  }
  return what;
}

// What a directory holds, entry by entry, so that any change shows.
std::map<std::string, std::string> Snapshot(const std::string& directory) {
  std::map<std::string, std::string> entries;
  std::error_code error;
  for (const fs::directory_entry& entry : fs::directory_iterator(directory, error)) {
    entries[entry.path().filename().string()] = Describe(entry.path().string());
  }
  return entries;
}

// Every file and directory below `root`, links not followed.
std::vector<std::string> Tree(const std::string& root) {
  std::vector<std::string> paths;
  std::error_code error;
  for (auto it = fs::recursive_directory_iterator(root, error); !error && it != fs::recursive_directory_iterator();
       it.increment(error)) {
    paths.push_back(it->path().string());
  }
  return paths;
}

// The inodes of what a directory holds.
std::set<std::pair<dev_t, ino_t>> Inodes(const std::string& directory) {
  std::set<std::pair<dev_t, ino_t>> inodes;
  std::error_code error;
  for (const fs::directory_entry& entry : fs::directory_iterator(directory, error)) {
    struct stat info;
    if (::lstat(entry.path().c_str(), &info) == 0) inodes.insert({info.st_dev, info.st_ino});
  }
  return inodes;
}

std::optional<Owner> OwnerOf(const std::string& path) {
  struct stat info;
  if (::lstat(path.c_str(), &info) != 0) return std::nullopt;
  return Owner{info.st_uid, info.st_gid};
}

// The files below `root` that carry a setuid or setgid bit, by inode.
std::set<std::pair<dev_t, ino_t>> PrivilegedFiles(const std::string& root) {
  std::set<std::pair<dev_t, ino_t>> files;
  for (const std::string& path : Tree(root)) {
    struct stat info;
    if (::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && (info.st_mode & (S_ISUID | S_ISGID))) {
      files.insert({info.st_dev, info.st_ino});
    }
  }
  return files;
}

void WriteAbsolute(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  ASSERT_TRUE(out.good()) << path;
}

void SetOwnerAndMode(const std::string& path, Owner owner, mode_t mode) {
  // chown() clears the setuid and setgid bits, so the mode comes after.
  ASSERT_EQ(::lchown(path.c_str(), owner.user, owner.group), 0) << path;
  ASSERT_EQ(::chmod(path.c_str(), mode), 0) << path;
}

// The hidden file kept beside a graph at `path`.
std::string SpareOf(const std::string& path) {
  const fs::path graph(path);
  return (graph.parent_path() / ("." + graph.filename().string() + ".zeb-spare")).string();
}

std::string ZebLogBinary() { return (fs::path(ZebBinary()).parent_path() / "zeb-log").string(); }

// A copy of the program under test for the runs of other accounts: the
// build tree may lie under a directory only root may enter (/root). Made
// once, in a root-owned 0755 directory of its own, removed at exit.
const std::string& ReachableZeb() {
  static const std::string copy = [] {
    static std::string directory = (fs::temp_directory_path() / "zeb-bin-XXXXXX").string();
    if (::mkdtemp(directory.data()) == nullptr) return ZebBinary();
    std::atexit([] {
      std::error_code ignored;
      fs::remove_all(directory, ignored);
    });
    ::chmod(directory.c_str(), 0755);
    const std::string path = directory + "/zeb";
    std::error_code error;
    fs::copy_file(ZebBinary(), path, error);
    ::chmod(path.c_str(), 0755);
    return error ? ZebBinary() : path;
  }();
  return copy;
}

// Whether the board's account can run the program under test at all: a
// temporary directory only root may enter keeps it out even from the copy.
bool BoardAccountCanRunZeb() {
  const std::string& zeb = ReachableZeb();
  const pid_t child = ::fork();
  if (child == 0) {
    if (::setgid(kBoardAccount.group) != 0 || ::setuid(kBoardAccount.user) != 0) _exit(2);
    _exit(::access(zeb.c_str(), X_OK) == 0 ? 0 : 1);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

const char* FirstExecutable(std::initializer_list<const char*> candidates) {
  for (const char* candidate : candidates) {
    if (::access(candidate, X_OK) == 0) return candidate;
  }
  return nullptr;
}

const char* SetfaclBinary() { return FirstExecutable({"/usr/bin/setfacl", "/bin/setfacl"}); }
const char* SetprivBinary() { return FirstExecutable({"/usr/bin/setpriv", "/bin/setpriv"}); }

// The command that runs zeb in a mount namespace of its own whose /proc is
// an empty file system, as in a chroot that has no /proc.
std::vector<std::string> WithoutProc() {
  const char* unshare = FirstExecutable({"/usr/bin/unshare", "/bin/unshare"});
  return {unshare != nullptr ? unshare : "unshare", "--mount", "--propagation", "private", "--", "/bin/sh", "-c",
          "mount -t tmpfs -o size=4k,mode=0555 noproc /proc && exec \"$@\"", "sh"};
}

// Whether WithoutProc() works here: it needs the right to make a mount
// namespace and mount in it.
bool CanRunWithoutProc() {
  std::vector<std::string> argv = WithoutProc();
  argv.insert(argv.end(), {"/bin/sh", "-c", "test ! -e /proc/self"});
  return RunProcess(argv, ProcessOptions{}).exit_code == 0;
}

// The command that runs zeb as root that may read and search only what the
// owner's permission bits let it, as on a network file system that maps
// root to nobody.
std::vector<std::string> WithoutOverridingPermissions() {
  return {SetprivBinary(), "--bounding-set", "-dac_override,-dac_read_search", "--"};
}

class RootTrustTest;

// What one run must do. In an expected message "{dir}" stands for the test
// directory and "{tmp}" for the test's own name in /tmp.
using Outcome = std::function<void(const RootTrustTest&, const ProcessResult&)>;

struct Step {
  std::vector<std::string> args;
  Outcome outcome;
  bool log_reader = false;  // runs zeb-log with `args` instead of zeb
};

// How a run finds the board's settings: through ZEB naming the board's
// path, or in the board as its current directory, searched for (ZEB unset)
// or named relatively (ZEB set but empty).
enum class Found { kByPath, kBySearch, kRelatively };

struct Case {
  std::string what;
  std::function<void(RootTrustTest&)> arrange;
  std::string board;  // relative to the test directory
  std::vector<Step> steps;
  // Whom the files the runs create in the board directory may belong to;
  // none: nothing there changes.
  std::vector<Owner> creators;
  std::function<void(const RootTrustTest&)> check = nullptr;  // what else the row asserts
  std::optional<Owner> as = std::nullopt;  // runs as this account instead of root
  Found found = Found::kByPath;
  std::vector<std::string> wrapper = {};  // runs zeb through this command
};

class RootTrustTest : public ZebTest {
 public:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root: these runs are root on ways that other accounts control";
    ZebTest::SetUp();
    ::chmod(Path().c_str(), 0755);
    // A directory only root can enter, holding root's files.
    MakeDir("victim", kRoot, 0700);
    MakeFile("victim/secret", kSecret, kRoot, 0600);
    ASSERT_EQ(::mkfifo(Path("victim/fifo").c_str(), 0600), 0);
  }

  void TearDown() override {
    for (const std::string& path : outside_) {
      ::unlink(path.c_str());
      ::unlink(SpareOf(path).c_str());
    }
    outside_.clear();
    if (held_ >= 0) ::close(held_);
    held_ = -1;
    ZebTest::TearDown();
  }

  std::string Expand(std::string text) const {
    const std::pair<std::string, std::string> names[] = {{"{dir}", Path()}, {"{tmp}", TmpName()}};
    for (const auto& [token, value] : names) {
      for (std::size_t at = text.find(token); at != std::string::npos; at = text.find(token, at + value.size())) {
        text.replace(at, token.size(), value);
      }
    }
    return text;
  }

  // A name in /tmp of this test's own.
  std::string TmpName() const { return "/tmp/" + fs::path(Path()).filename().string(); }

  void MakeDir(const std::string& relative, Owner owner, mode_t mode) const {
    MakeDirectory(relative);
    SetOwnerAndMode(Path(relative), owner, mode);
  }
  void MakeFile(const std::string& relative, const std::string& bytes, Owner owner, mode_t mode) const {
    WriteFile(relative, bytes);
    SetOwnerAndMode(Path(relative), owner, mode);
  }
  void MakeLink(const std::string& relative, const std::string& target, Owner owner) const {
    ASSERT_EQ(::symlink(target.c_str(), Path(relative).c_str()), 0) << relative;
    ASSERT_EQ(::lchown(Path(relative).c_str(), owner.user, owner.group), 0) << relative;
  }
  // A board directory with settings naming its own graph.ans, or `graph`.
  void MakeBoard(const std::string& relative, Owner owner, mode_t mode, Owner settings_owner,
                 const std::string& graph = "") const {
    MakeDir(relative, owner, mode);
    MakeFile(relative + "/ZEB.CF", SettingsNaming(graph.empty() ? Path(relative + "/graph.ans") : graph),
             settings_owner, 0644);
  }
  // Another account's file at an absolute path outside the test directory.
  void PlantOutside(const std::string& path, const std::string& bytes, Owner owner, mode_t mode) {
    outside_.push_back(path);
    WriteAbsolute(path, bytes);
    SetOwnerAndMode(path, owner, mode);
  }
  // Opens the file for writing and keeps it open, as its owner could have.
  void Hold(const std::string& relative) {
    held_ = ::open(Path(relative).c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(held_, 0) << relative;
  }
  int held() const { return held_; }

  void Acl(const std::string& relative, const std::vector<std::string>& options) const {
    std::vector<std::string> argv = {SetfaclBinary()};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.push_back(Path(relative));
    const ProcessResult set = RunProcess(argv, ProcessOptions{});
    ASSERT_EQ(set.exit_code, 0) << set.standard_error;
  }

  ProcessResult RunStep(const Case& c, const Step& step) const {
    if (step.log_reader) {
      ProcessOptions options;
      options.working_directory = Path();
      options.environment = {{"PATH", "/usr/bin:/bin"}, {"TZ", "UTC"}, {"ZEB", Path(c.board) + "/"}};
      std::vector<std::string> argv = Emulator();
      argv.push_back(ZebLogBinary());
      argv.insert(argv.end(), step.args.begin(), step.args.end());
      return RunProcess(argv, options);
    }
    ZebRun run;
    run.args = step.args;
    if (c.found == Found::kByPath) {
      run.zeb = Path(c.board) + "/";
    } else {
      run.cwd = c.board;
      run.unset_zeb = c.found == Found::kBySearch;
      run.zeb = "";
    }
    run.wrapper = c.wrapper;
    if (c.as) {
      run.user_id = c.as->user;
      run.group_id = c.as->group;
      run.binary = ReachableZeb();
    }
    return Run(run);
  }

  void RunCases(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.what);
      Renew();
      c.arrange(*this);
      const std::string board = Path(c.board);
      const std::map<std::string, std::string> victim_before = Snapshot(Path("victim"));
      const std::map<std::string, std::string> board_before = Snapshot(board);
      const std::set<std::pair<dev_t, ino_t>> board_inodes = Inodes(board);
      const std::set<std::pair<dev_t, ino_t>> privileged_before = PrivilegedFiles(Path());
      for (const Step& step : c.steps) {
        std::string shown;
        for (const std::string& arg : step.args) shown += arg + " ";
        SCOPED_TRACE(shown);
        const ProcessResult result = RunStep(c, step);
        step.outcome(*this, result);
        EXPECT_EQ(result.standard_error.find("TOP SECRET"), std::string::npos) << Printable(result.standard_error);
        EXPECT_EQ(result.standard_output.find("TOP SECRET"), std::string::npos) << Printable(result.standard_output);
      }
      EXPECT_EQ(Snapshot(Path("victim")), victim_before);
      const std::map<std::string, std::string> board_after = Snapshot(board);
      if (c.creators.empty()) {
        EXPECT_EQ(board_after, board_before) << "the runs changed the board directory";
      }
      // A file that was there before may have been renamed or rewritten (a
      // replaced graph is kept beside the new one); the others were created.
      for (const auto& entry : board_after) {
        struct stat info;
        ASSERT_EQ(::lstat((board + "/" + entry.first).c_str(), &info), 0) << entry.first;
        if (board_inodes.count({info.st_dev, info.st_ino})) continue;
        const Owner owner{info.st_uid, info.st_gid};
        bool allowed = false;
        for (const Owner& creator : c.creators) allowed = allowed || owner == creator;
        EXPECT_TRUE(allowed) << entry.first << " belongs to " << ::testing::PrintToString(owner);
      }
      for (const auto& file : PrivilegedFiles(Path())) {
        EXPECT_TRUE(privileged_before.count(file)) << "a run made a setuid or setgid file, inode " << file.second;
      }
      if (c.check) c.check(*this);
    }
  }

  // The one record of a log as far as its figures go (the date is today's).
  void ExpectOnlyRecord(const std::string& log, const std::string& record) const {
    const std::string bytes = ReadFile(log);
    EXPECT_EQ(bytes.size(), 41u) << Printable(bytes);
    EXPECT_EQ(Printable(bytes.substr(0, 32)), Printable(record.substr(0, 32)));
  }

  // The file as it was arranged: contents, mode and owner.
  void ExpectUntouched(const std::string& path, const std::string& bytes, Owner owner, mode_t mode) const {
    EXPECT_EQ(Describe(path), std::to_string(S_IFREG | mode) + " " + std::to_string(owner.user) + ":" +
                                  std::to_string(owner.group) + " " + bytes);
  }

 private:
  std::vector<std::string> outside_;
  int held_ = -1;
};

// A run that did what it was asked and said nothing.
Outcome Succeeds() {
  return [](const RootTrustTest&, const ProcessResult& result) { ZebTest::ExpectRun(result, 0, ""); };
}

Outcome Exits(int code, const std::string& console) {
  return [code, console](const RootTrustTest& t, const ProcessResult& result) {
    ZebTest::ExpectRun(result, code, t.Expand(console));
  };
}

// A run that stopped, however it says so.
Outcome Fails() {
  return [](const RootTrustTest&, const ProcessResult& result) {
    EXPECT_NE(result.exit_code, 0) << Printable(result.standard_error);
    EXPECT_NE(result.exit_code, -1) << "the run did not exit";
  };
}

// Whatever the run does, it exits.
Outcome Ends() {
  return [](const RootTrustTest&, const ProcessResult& result) {
    EXPECT_NE(result.exit_code, -1) << "the run did not exit";
  };
}

void ExpectRefused(const RootTrustTest& t, const ProcessResult& result, const std::vector<std::string>& reasons) {
  const std::string prefix = "Unsafe Directory: ", suffix = "; zeb will not run there as root\r\n";
  const std::string& console = result.standard_error;
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(result.standard_output, "");
  ASSERT_TRUE(console.size() > prefix.size() + suffix.size() && console.compare(0, prefix.size(), prefix) == 0 &&
              console.compare(console.size() - suffix.size(), suffix.size(), suffix) == 0)
      << Printable(console);
  if (reasons.empty()) return;
  const std::string why = console.substr(prefix.size(), console.size() - prefix.size() - suffix.size());
  bool known = false;
  for (const std::string& reason : reasons) known = known || why == t.Expand(reason);
  EXPECT_TRUE(known) << Printable(why);
}

// Refused for an unsafe way: "path: reason" is one of `reasons` (any, when
// none is given).
Outcome Refused(std::vector<std::string> reasons = {}) {
  return [reasons](const RootTrustTest& t, const ProcessResult& result) { ExpectRefused(t, result, reasons); };
}

Outcome SucceedsOrRefused() {
  return [](const RootTrustTest& t, const ProcessResult& result) {
    if (result.exit_code == 0) {
      ZebTest::ExpectRun(result, 0, "");
    } else {
      ExpectRefused(t, result, {});
    }
  };
}

// Who the run becomes, told by who owns what it creates.
TEST_F(RootTrustTest, RootRunActsAsTheOneAccountThatControlsTheWay) {
  const std::vector<Step> in_out = {{{"Chess", "IN"}, Succeeds()}, {{"Chess", "OUT"}, Succeeds()}};
  const std::vector<Step> refused_in = {{{"Chess", "IN"}, Refused({"{dir}/board: everyone may write to it"})}};
  const auto relative_board = [](RootTrustTest& t) {
    t.MakeDir("open", kRoot, 0777);
    t.MakeBoard("open/board", kRoot, 0755, kRoot, "graph.ans");
  };
  const std::vector<Case> cases = {
      {"root's board", [](RootTrustTest& t) { t.MakeBoard("board", kRoot, 0755, kRoot); }, "board", in_out,
       {kRoot}},
      {"root's board that root's group may write",
       [](RootTrustTest& t) { t.MakeBoard("board", kRoot, 0775, kRoot); }, "board", in_out, {kRoot}},
      {"root's board that the board account's group may write",
       [](RootTrustTest& t) { t.MakeBoard("board", {0, kBoardAccount.group}, 0775, kRoot); }, "board",
       {{{"Chess", "IN"}, Refused({"{dir}/board: group 65534 may write to it"})}}, {}},
      {"root's board that everyone may write", [](RootTrustTest& t) { t.MakeBoard("board", kRoot, 0777, kRoot); },
       "board", refused_in, {}},
      {"a sticky board that everyone may write",
       [](RootTrustTest& t) { t.MakeBoard("board", kRoot, 01777, kRoot); }, "board", refused_in, {}},
      {"root's board below a sticky directory that everyone may write",
       [](RootTrustTest& t) {
         t.MakeDir("shared", kRoot, 01777);
         t.MakeBoard("shared/board", kRoot, 0755, kRoot);
       },
       "shared/board", in_out, {kRoot}},
      {"the board account's board",
       [](RootTrustTest& t) { t.MakeBoard("board", kBoardAccount, 0755, kBoardAccount); }, "board", in_out,
       {kBoardAccount}},
      {"the board account's board in root's group",
       [](RootTrustTest& t) { t.MakeBoard("board", {kBoardAccount.user, 0}, 0755, kRoot); }, "board", in_out,
       {kBoardAccount}},
      {"the board account's board in another account's group",
       [](RootTrustTest& t) { t.MakeBoard("board", {kBoardAccount.user, kOtherAccount.group}, 0755, kRoot); },
       "board", in_out, {{kBoardAccount.user, kOtherAccount.group}}},
      {"the board account's board in another account's directory",
       [](RootTrustTest& t) {
         t.MakeDir("p", kOtherAccount, 0755);
         t.MakeBoard("p/board", kBoardAccount, 0755, kBoardAccount);
       },
       "p/board",
       {{{"Chess", "IN"},
         Refused({"{dir}/p/board: accounts 4242 and 65534 may both write to it",
                  "{dir}/p/board: accounts 65534 and 4242 may both write to it"})}},
       {}},
      {"the board account's log and lock in root's board",
       [](RootTrustTest& t) {
         t.MakeBoard("board", kRoot, 0755, kRoot);
         t.MakeFile("board/ZEB.CFL", "", kBoardAccount, 0644);
         t.MakeFile("board/ZEB.CFK", "", kBoardAccount, 0644);
       },
       "board", {{{"Chess", "IN"}, Succeeds()}}, {kBoardAccount},
       [](const RootTrustTest& t) { EXPECT_EQ(t.ReadFile("board/ZEB.CFL").substr(0, 5), "Chess"); }},
      // The history counts as the log does: its owner is an account that
      // controls the board's files, the one the run acts as.
      {"the board account's log, lock and history in root's board",
       [](RootTrustTest& t) {
         t.MakeBoard("board", kRoot, 0755, kRoot);
         t.MakeFile("board/ZEB.CFL", "", kBoardAccount, 0644);
         t.MakeFile("board/ZEB.CFK", "", kBoardAccount, 0644);
         t.MakeFile("board/ZEB.CFH", "", kBoardAccount, 0644);
       },
       "board", {{{"Chess", "IN"}, Succeeds()}}, {kBoardAccount},
       [](const RootTrustTest& t) {
         const std::string history = t.ReadFile("board/ZEB.CFH");
         ASSERT_EQ(history.size(), 40u) << Printable(history);
         EXPECT_EQ(Printable(history.substr(8)), Printable(HistoryEntry(0, "Chess", 'I').substr(8)));
       }},
      {"the board account's log alone in root's board",
       [](RootTrustTest& t) {
         t.MakeBoard("board", kRoot, 0755, kRoot);
         t.MakeFile("board/ZEB.CFL", "", kBoardAccount, 0644);
       },
       "board", {{{"Chess", "IN"}, Exits(1, "Unable to Assess: {dir}/board/ZEB.CFK: Permission denied\r\n")}}, {}},
      {"the board account's history alone in root's board",
       [](RootTrustTest& t) {
         t.MakeBoard("board", kRoot, 0755, kRoot);
         t.MakeFile("board/ZEB.CFH", "", kBoardAccount, 0644);
       },
       "board", {{{"Chess", "IN"}, Exits(1, "Unable to Assess: {dir}/board/ZEB.CFK: Permission denied\r\n")}}, {}},
      {"another account's history beside the board account's log and lock in root's board",
       [](RootTrustTest& t) {
         t.MakeBoard("board", kRoot, 0755, kRoot);
         t.MakeFile("board/ZEB.CFL", "", kBoardAccount, 0644);
         t.MakeFile("board/ZEB.CFK", "", kBoardAccount, 0644);
         t.MakeFile("board/ZEB.CFH", "", kOtherAccount, 0644);
       },
       "board",
       {{{"Chess", "IN"},
         Refused({"{dir}/board/ZEB.CFH: accounts 65534 and 4242 may both write to it",
                  "{dir}/board/ZEB.CFH: accounts 4242 and 65534 may both write to it"})}},
       {}},
      {"root's link to root's board",
       [](RootTrustTest& t) {
         t.MakeBoard("rootboard", kRoot, 0755, kRoot);
         t.MakeLink("board", t.Path("rootboard"), kRoot);
       },
       "board", in_out, {kRoot}},
      {"the board account's link to root's board",
       [](RootTrustTest& t) {
         t.MakeBoard("rootboard", kRoot, 0755, kRoot);
         t.MakeLink("board", t.Path("rootboard"), kBoardAccount);
       },
       "board", {{{"Chess", "IN"}, Fails()}, {{"Chess", "OUT"}, Fails()}}, {}},
      {"root's settings link to settings in the board account's directory",
       [](RootTrustTest& t) {
         t.MakeBoard("board", kRoot, 0755, kRoot);
         t.MakeDir("www", kBoardAccount, 0755);
         t.MakeFile("www/settings", t.ReadFile("board/ZEB.CF"), kRoot, 0644);
         ASSERT_EQ(::unlink(t.Path("board/ZEB.CF").c_str()), 0);
         t.MakeLink("board/ZEB.CF", t.Path("www/settings"), kRoot);
       },
       "board", {{{"Chess", "IN"}, Fails()}}, {}},
      // Only the current directory and what is below it count for a path
      // relative to it.
      {"root's board found in the current directory, below a directory everyone may write", relative_board,
       "open/board", in_out, {kRoot}, nullptr, std::nullopt, Found::kBySearch},
      {"root's board named relatively, below a directory everyone may write", relative_board, "open/board", in_out,
       {kRoot}, nullptr, std::nullopt, Found::kRelatively},
      // Written as the account, by a process of its own: the same screen,
      // byte for byte, as the one root writes beside a board of its own.
      {"root's board with the graph in the board account's directory",
       [](RootTrustTest& t) {
         t.MakeDir("www", kBoardAccount, 0755);
         t.MakeBoard("board", kRoot, 0755, kRoot, t.Path("www/graph.ans"));
         t.MakeBoard("beside", kRoot, 0755, kRoot);
       },
       "board", in_out, {kRoot},
       [](const RootTrustTest& t) {
         EXPECT_EQ(OwnerOf(t.Path("www/graph.ans")), kBoardAccount);
         for (const char* action : {"IN", "OUT"}) {
           ZebRun run;
           run.args = {"Chess", action};
           run.zeb = t.Path("beside") + "/";
           ZebTest::ExpectRun(t.Run(run), 0, "");
         }
         EXPECT_EQ(Printable(t.ReadFile("www/graph.ans")), Printable(t.ReadFile("beside/graph.ans")));
       }},
      // The account cannot look into root's board: the graph is still told
      // from the board's files when it is there already.
      {"root's own board (0700) redrawing its graph in the board account's directory",
       [](RootTrustTest& t) {
         t.MakeDir("www", kBoardAccount, 0755);
         t.MakeBoard("board", kRoot, 0700, kRoot, t.Path("www/graph.ans"));
       },
       "board", {{{"Chess", "OUT"}, Succeeds()}, {{"Chess", "OUT"}, Succeeds()}, {{"Chess", "RESET"}, Succeeds()}},
       {kRoot},
       [](const RootTrustTest& t) { EXPECT_EQ(OwnerOf(t.Path("www/graph.ans")), kBoardAccount); }},
      {"root's board with the graph in a directory another account's group may write",
       [](RootTrustTest& t) {
         t.MakeDir("team", {0, kOtherAccount.group}, 0775);
         t.MakeBoard("board", kRoot, 0755, kRoot, t.Path("team/graph.ans"));
       },
       "board",
       {{{"Chess", "OUT"},
         Exits(1, "Unsafe Directory: {dir}/team: group 4242 may write to it; zeb will not run there as root\r\n")}},
       {kRoot},
       [](const RootTrustTest& t) {
         t.ExpectOnlyRecord("board/ZEB.CFL", Record("Chess", 0, 0, 0, ""));
         EXPECT_TRUE(Snapshot(t.Path("team")).empty());
       }},
  };
  RunCases(cases);
}

// A write that an ACL grants counts as a permission bit would.
TEST_F(RootTrustTest, AclEntriesCountLikePermissionBits) {
  if (!SetfaclBinary()) GTEST_SKIP() << "needs setfacl (package acl) to give directories ACLs";
  const auto acl_board = [](RootTrustTest& t) {
    t.MakeBoard("board", kRoot, 0755, kRoot);
    t.Acl("board", {"-m", "u:65534:rwx"});
  };
  const std::vector<Case> cases = {
      {"an ACL lets the board account write root's board", acl_board, "board",
       {{{"Chess", "IN"}, SucceedsOrRefused()}, {{"Chess", "OUT"}, SucceedsOrRefused()}}, {kBoardAccount}},
      {"an ACL lets the board account write root's board, whose settings it owns, naming root's file",
       [&acl_board](RootTrustTest& t) {
         acl_board(t);
         t.MakeFile("rootscreen.ans", "root's own screen\r\n", kRoot, 0600);
         t.MakeFile("board/ZEB.CF", SettingsNaming(t.Path("rootscreen.ans")), kBoardAccount, 0644);
       },
       "board", {{{"Chess", "OUT"}, Ends()}}, {kBoardAccount},
       [](const RootTrustTest& t) {
         t.ExpectUntouched(t.Path("rootscreen.ans"), "root's own screen\r\n", kRoot, 0600);
         EXPECT_FALSE(OwnerOf(SpareOf(t.Path("rootscreen.ans"))));
       }},
      {"an ACL lets the board account write root's board, whose log is a hard link to root's file",
       [&acl_board](RootTrustTest& t) {
         acl_board(t);
         ASSERT_EQ(::link(t.Path("victim/secret").c_str(), t.Path("board/ZEB.CFL").c_str()), 0);
       },
       "board", {{{"Chess", "IN"}, Ends()}, {{"Chess", "OUT"}, Ends()}, {{"Chess", "RESET"}, Ends()}},
       {kBoardAccount}},
      {"an ACL lets another account's group write root's board",
       [](RootTrustTest& t) {
         t.MakeBoard("board", kRoot, 0755, kRoot);
         t.Acl("board", {"-m", "g:4242:rwx"});
       },
       "board", {{{"Chess", "IN"}, Refused({"{dir}/board: group 4242 may write to it"})}}, {}},
      {"an ACL entry for the board account that the mask leaves without write",
       [](RootTrustTest& t) {
         t.MakeBoard("board", kRoot, 0755, kRoot);
         t.Acl("board", {"-n", "-m", "u:65534:rwx,m::r-x"});
       },
       "board", {{{"Chess", "IN"}, Succeeds()}, {{"Chess", "OUT"}, Succeeds()}}, {kRoot}},
      {"an ACL lets the board account write root's settings",
       [](RootTrustTest& t) {
         t.MakeBoard("board", kRoot, 0755, kRoot);
         t.Acl("board/ZEB.CF", {"-m", "u:65534:rw-"});
       },
       "board", {{{"Chess", "IN"}, Fails()}}, {}},
  };
  RunCases(cases);
}

// A directory on the way is opened only to pass through it, and its ACL is
// read by other means, one of them through /proc, which a chroot may lack.
// An ACL that lets the board account write there is never missed: the run
// acts as that account (which may not write root's board), or is refused
// where the ACL cannot be read at all. Nothing is written either way.
TEST_F(RootTrustTest, AclOfADirectoryOnTheWayIsNeverMissed) {
  if (!SetfaclBinary()) GTEST_SKIP() << "needs setfacl (package acl) to give directories ACLs";
  if (!SetprivBinary()) GTEST_SKIP() << "needs setpriv (util-linux) to run root without overriding permissions";
  if (!CanRunWithoutProc()) {
    GTEST_SKIP() << "cannot run zeb without /proc: needs unshare and mount in a mount namespace of its own";
  }
  // A sanitizer build's runtime reads /proc for itself and reports that it
  // cannot: the run is the same, its standard error is not.
  if (std::getenv("ASAN_OPTIONS") != nullptr) {
    GTEST_SKIP() << "a sanitizer build cannot run without /proc: its runtime needs it";
  }
  // The group bits of a directory with an ACL are its mask: 7 lets the
  // ACL's entry write. Without the owner's read bit root may only pass
  // through, as WithoutOverridingPermissions() runs it.
  const auto acl_on_the_way = [](mode_t mode) {
    return [mode](RootTrustTest& t) {
      t.MakeDir("way", kRoot, 0755);
      t.MakeBoard("way/board", kRoot, 0755, kRoot);
      t.Acl("way", {"-m", "u:65534:rwx"});
      ASSERT_EQ(::chmod(t.Path("way").c_str(), mode), 0);
    };
  };
  const auto joined = [](std::vector<std::string> first, const std::vector<std::string>& then) {
    first.insert(first.end(), then.begin(), then.end());
    return first;
  };
  const Outcome as_board_account = Exits(1, "Unable to Assess: {dir}/way/board/ZEB.CFK: Permission denied\r\n");
  const std::vector<Case> cases = {
      {"no /proc, and root may read the directory", acl_on_the_way(0775), "way/board",
       {{{"Chess", "IN"}, as_board_account}}, {}, nullptr, std::nullopt, Found::kByPath, WithoutProc()},
      {"no /proc, and root may only pass through the directory", acl_on_the_way(0370), "way/board",
       {{{"Chess", "IN"}, Refused({"{dir}/way: its ACL cannot be read: Permission denied"})}}, {}, nullptr,
       std::nullopt, Found::kByPath, joined(WithoutProc(), WithoutOverridingPermissions())},
      {"/proc, and root may only pass through the directory", acl_on_the_way(0370), "way/board",
       {{{"Chess", "IN"}, as_board_account}}, {}, nullptr, std::nullopt, Found::kByPath,
       WithoutOverridingPermissions()},
  };
  RunCases(cases);
}

// Files and links another account plants where a root run looks.
TEST_F(RootTrustTest, PlantedFilesReachNothingOfRoots) {
  const std::vector<Case> cases = {
      {"another account's setuid file at the graph's name in /tmp",
       [](RootTrustTest& t) {
         t.MakeBoard("board", kRoot, 0755, kRoot, t.TmpName() + ".ans");
         t.PlantOutside(t.TmpName() + ".ans", kPlanted, kOtherAccount, 06777);
       },
       "board",
       {{{"Chess", "SET", "3", "4"},
         Exits(1, "Unsafe Directory: /tmp: everyone may write to it; zeb will not run there as root\r\n")}},
       {kRoot},
       [](const RootTrustTest& t) {
         t.ExpectOnlyRecord("board/ZEB.CFL", Record("Chess", 0, 3, 720, ""));
         t.ExpectUntouched(t.TmpName() + ".ans", kPlanted, kOtherAccount, 06777);
         EXPECT_FALSE(OwnerOf(SpareOf(t.TmpName() + ".ans")));
       }},
      {"another account's file at the graph's name in a sticky directory",
       [](RootTrustTest& t) {
         t.MakeDir("shared", kRoot, 01777);
         t.MakeFile("shared/doors.ans", kPlanted, kOtherAccount, 0644);
         t.MakeBoard("board", kRoot, 0755, kRoot, t.Path("shared/doors.ans"));
       },
       "board",
       {{{"Chess", "OUT"},
         Exits(1, "Unsafe Directory: {dir}/shared: everyone may write to it; zeb will not run there as root\r\n")}},
       {kRoot},
       [](const RootTrustTest& t) {
         t.ExpectOnlyRecord("board/ZEB.CFL", Record("Chess", 0, 0, 0, ""));
         EXPECT_EQ(Snapshot(t.Path("shared")).size(), 1u);
         t.ExpectUntouched(t.Path("shared/doors.ans"), kPlanted, kOtherAccount, 0644);
       }},
      {"another account keeps its graph open while root replaces it, again and again",
       [](RootTrustTest& t) {
         t.MakeBoard("board", kRoot, 0755, kRoot);
         t.MakeFile("board/graph.ans", kPlanted, kOtherAccount, 0666);
         t.Hold("board/graph.ans");
       },
       "board", {{{"Chess", "OUT"}, Succeeds()}, {{"Chess", "OUT"}, Succeeds()}, {{"Chess", "OUT"}, Succeeds()}},
       {kRoot},
       [](const RootTrustTest& t) {
         // What it writes through the descriptor it kept must not reach the screen.
         ASSERT_EQ(::pwrite(t.held(), "OWNED", 5, 0), 5);
         EXPECT_EQ(t.ReadFile("board/graph.ans").find("OWNED"), std::string::npos);
         EXPECT_EQ(OwnerOf(t.Path("board/graph.ans")), kRoot);
       }},
      {"the board account's link in its own directory leads to root's board",
       [](RootTrustTest& t) {
         t.MakeDir("p", kBoardAccount, 0755);
         t.MakeBoard("rootboard", kRoot, 0755, kRoot);
         t.MakeLink("p/doors", t.Path("rootboard"), kBoardAccount);
       },
       "p/doors", {{{"Chess", "IN"}, Ends()}, {{"Chess", "OUT"}, Ends()}, {{"Chess", "RESET"}, Ends()}},
       {}},
      {"the settings are the board account's link to root's settings, in a board of root's group",
       [](RootTrustTest& t) {
         t.MakeDir("board", {kBoardAccount.user, 0}, 0755);
         t.MakeFile("rootsettings", SettingsNaming(t.Path("board/TOP SECRET.ans")), kRoot, 0640);
         t.MakeLink("board/ZEB.CF", t.Path("rootsettings"), kBoardAccount);
       },
       "board", {{{"Chess", "OUT"}, Fails()}, {{"Chess", "RESET"}, Fails()}}, {kBoardAccount},
       [](const RootTrustTest& t) { EXPECT_FALSE(t.Exists("board/TOP SECRET.ans")); }},
      {"zeb-log, the log being the board account's link to root's file in its board",
       [](RootTrustTest& t) {
         t.MakeBoard("board", kBoardAccount, 0755, kBoardAccount);
         t.MakeFile("rootlog", Record("TOP SECRET", 0, 1, 60, "1/2/124"), kRoot, 0600);
         t.MakeLink("board/ZEB.CFL", t.Path("rootlog"), kBoardAccount);
       },
       "board", {{{"--csv"}, Fails(), true}}, {}},
      {"zeb-log, the log being the board account's link to root's file in root's board",
       [](RootTrustTest& t) {
         t.MakeBoard("board", kRoot, 0755, kRoot);
         t.MakeFile("rootlog", Record("TOP SECRET", 0, 1, 60, "1/2/124"), kRoot, 0600);
         t.MakeLink("board/ZEB.CFL", t.Path("rootlog"), kBoardAccount);
       },
       "board", {{{"--csv"}, Fails(), true}}, {}},
      {"root's board whose settings, the board account's, name root's file as the graph",
       [](RootTrustTest& t) {
         t.MakeBoard("board", kRoot, 0755, kBoardAccount, t.Path("board/motd.ans"));
         t.MakeFile("board/motd.ans", "root's own screen\r\n", kRoot, 0600);
         t.MakeFile("board/ZEB.CFL", "", kBoardAccount, 0644);
         t.MakeFile("board/ZEB.CFK", "", kBoardAccount, 0644);
       },
       "board", {{{"Chess", "OUT"}, Fails()}, {{"Chess", "SET", "2", "5"}, Fails()}}, {kBoardAccount},
       [](const RootTrustTest& t) {
         t.ExpectUntouched(t.Path("board/motd.ans"), "root's own screen\r\n", kRoot, 0600);
         EXPECT_FALSE(OwnerOf(SpareOf(t.Path("board/motd.ans"))));
       }},
  };
  RunCases(cases);
}

// The board account's own runs meet a graph's name that another account took
// first in a directory they share.
TEST_F(RootTrustTest, AnotherAccountsGraphInASharedDirectoryIsLeftAlone) {
  if (!BoardAccountCanRunZeb()) GTEST_SKIP() << "the board's account cannot reach " << ReachableZeb();
  const auto board_naming = [](RootTrustTest& t, const std::string& graph) {
    t.MakeBoard("board", kBoardAccount, 0755, kBoardAccount, graph);
  };
  const std::vector<Case> cases = {
      {"in a sticky directory",
       [&board_naming](RootTrustTest& t) {
         t.MakeDir("shared", kRoot, 01777);
         t.MakeFile("shared/doors.ans", kPlanted, kOtherAccount, 0644);
         board_naming(t, t.Path("shared/doors.ans"));
       },
       "board",
       {{{"Chess", "OUT"}, Exits(9, "Can't Create {dir}/shared/doors.ans: it belongs to another account\r\n")}},
       {kBoardAccount},
       [](const RootTrustTest& t) {
         t.ExpectOnlyRecord("board/ZEB.CFL", Record("Chess", 0, 0, 0, ""));
         t.ExpectUntouched(t.Path("shared/doors.ans"), kPlanted, kOtherAccount, 0644);
         EXPECT_EQ(Snapshot(t.Path("shared")).size(), 1u);
       },
       kBoardAccount},
      {"in /tmp",
       [&board_naming](RootTrustTest& t) {
         t.PlantOutside(t.TmpName() + ".ans", kPlanted, kOtherAccount, 0644);
         board_naming(t, t.TmpName() + ".ans");
       },
       "board",
       {{{"Chess", "SET", "1", "1"}, Exits(9, "Can't Create {tmp}.ans: it belongs to another account\r\n")}},
       {kBoardAccount},
       [](const RootTrustTest& t) {
         t.ExpectUntouched(t.TmpName() + ".ans", kPlanted, kOtherAccount, 0644);
       },
       kBoardAccount},
      {"its own graph in a sticky directory is replaced",
       [&board_naming](RootTrustTest& t) {
         t.MakeDir("shared", kRoot, 01777);
         t.MakeFile("shared/doors.ans", "the old screen\r\n", kBoardAccount, 0644);
         board_naming(t, t.Path("shared/doors.ans"));
       },
       "board", {{{"Chess", "OUT"}, Succeeds()}}, {kBoardAccount},
       [](const RootTrustTest& t) {
         EXPECT_EQ(OwnerOf(t.Path("shared/doors.ans")), kBoardAccount);
         EXPECT_NE(t.ReadFile("shared/doors.ans"), "the old screen\r\n");
       },
       kBoardAccount},
  };
  RunCases(cases);
}

// A graph that replaces a file keeps that file's permission bits only when
// the file was the acting account's own, and never a setuid, setgid or
// sticky bit.
TEST_F(RootTrustTest, ReplacedGraphCarriesNoPrivilege) {
  const mode_t umask_before = ::umask(027);
  const auto graph_mode = [](mode_t mode, Owner owner) {
    return [mode, owner](const RootTrustTest& t) {
      struct stat info;
      ASSERT_EQ(::lstat(t.Path("board/graph.ans").c_str(), &info), 0);
      EXPECT_EQ(info.st_mode & 07777, mode);
      EXPECT_EQ(OwnerOf(t.Path("board/graph.ans")), owner);
    };
  };
  const std::vector<Step> outs = {{{"Chess", "OUT"}, Succeeds()}, {{"Chess", "OUT"}, Succeeds()}};
  const std::vector<Case> cases = {
      {"root's setuid graph, replaced by root",
       [](RootTrustTest& t) {
         t.MakeBoard("board", kRoot, 0755, kRoot);
         t.MakeFile("board/graph.ans", "the old screen\r\n", kRoot, 06755);
       },
       "board", outs, {kRoot}, graph_mode(0755, kRoot)},
      {"root's sticky graph, replaced by root",
       [](RootTrustTest& t) {
         t.MakeBoard("board", kRoot, 0755, kRoot);
         t.MakeFile("board/graph.ans", "the old screen\r\n", kRoot, 01604);
       },
       "board", outs, {kRoot}, graph_mode(0604, kRoot)},
      {"another account's graph, replaced by root",
       [](RootTrustTest& t) {
         t.MakeBoard("board", kRoot, 0755, kRoot);
         t.MakeFile("board/graph.ans", "the old screen\r\n", kOtherAccount, 0666);
       },
       "board", outs, {kRoot}, graph_mode(0640, kRoot)},
      {"the board account's setgid graph, replaced as the board account",
       [](RootTrustTest& t) {
         t.MakeBoard("board", kBoardAccount, 0755, kBoardAccount);
         t.MakeFile("board/graph.ans", "the old screen\r\n", kBoardAccount, 02775);
       },
       "board", outs, {kBoardAccount}, graph_mode(0775, kBoardAccount)},
      {"root's setuid graph in the board account's board, replaced as the board account",
       [](RootTrustTest& t) {
         t.MakeBoard("board", kBoardAccount, 0755, kBoardAccount);
         t.MakeFile("board/graph.ans", "the old screen\r\n", kRoot, 04755);
       },
       "board", {{{"Chess", "OUT"}, Succeeds()}}, {kBoardAccount}, graph_mode(0640, kBoardAccount)},
  };
  RunCases(cases);
  ::umask(umask_before);
}

// Paths in messages come from settings and the environment; none of their
// bytes reaches the terminal as a control.
TEST_F(RootTrustTest, MessagesShowEveryByteOfAPathAsText) {
  const auto settings_first_line = [](const std::string& line) {
    return [line](RootTrustTest& t) {
      t.MakeBoard("board", kRoot, 0755, kRoot);
      t.WriteFile("board/ZEB.CF", SettingsNaming(line));
    };
  };
  const std::vector<Case> cases = {
      {"terminal escapes in the graph's name",
       settings_first_line("\x1b]0;owned\x07\x1b[2J/nonexistent/dir/g.ans"), "board",
       {{{"Chess", "OUT"}, Exits(9, "Can't Create \\x1b]0;owned\\x07\\x1b[2J/nonexistent/dir/g.ans\r\n")}}, {kRoot}},
      {"DEL, C1 bytes and a backslash in the graph's name", settings_first_line("a\\b\x7f\x9b\x85/g.ans"), "board",
       {{{"Chess", "OUT"}, Exits(9, "Can't Create a\\b\\x7f\\x9b\\x85/g.ans\r\n")}}, {kRoot}},
      {"terminal escapes in the name of a board everyone may write",
       [](RootTrustTest& t) { t.MakeBoard("b\x1b[2Jd\x07", kRoot, 0777, kRoot); }, "b\x1b[2Jd\x07",
       {{{"Chess", "IN"}, Refused({"{dir}/b\\x1b[2Jd\\x07: everyone may write to it"})}}, {}},
  };
  RunCases(cases);
}

// An account of one test's own, which stops every process it may: no other
// test runs a process as it.
constexpr Owner kStoppingAccount{4343, 4343};

// A process of `account` that stops every other process of that account, as
// fast as it can, until it is killed: whatever becomes that account is
// stopped a moment later.
pid_t StopEveryProcessOf(Owner account) {
  const pid_t stopper = ::fork();
  if (stopper == 0) {
    if (::setgroups(0, nullptr) != 0 || ::setgid(account.group) != 0 || ::setuid(account.user) != 0) _exit(1);
    for (;;) ::kill(-1, SIGSTOP);
  }
  return stopper;
}

// How many processes run as `user`.
int ProcessesOf(uid_t user) {
  int found = 0;
  std::error_code error;
  for (const fs::directory_entry& entry : fs::directory_iterator("/proc", error)) {
    std::ifstream status(entry.path() / "status");
    for (std::string line; std::getline(status, line);) {
      if (line.compare(0, 4, "Uid:") != 0) continue;
      std::istringstream ids(line.substr(4));
      uid_t real = 0;
      if (ids >> real && real == user) ++found;
      break;
    }
  }
  return found;
}

// Root's own board, which only root may enter, names its graph in a
// directory that another account controls. That account stops the process
// that writes the graph as it, the moment it is that account: the run gives
// the graph up at once, and root's next runs on the board find its lock
// free.
TEST_F(RootTrustTest, GraphWriterStoppedByItsAccountHoldsUpNoRootRun) {
  const char* timeout = FirstExecutable({"/usr/bin/timeout", "/bin/timeout"});
  if (!timeout) GTEST_SKIP() << "needs timeout (coreutils) to end a run that stays stopped";
  // Far below the 30 s that a run waits for the lock, and above the 5 s
  // that the writer is given.
  constexpr double kPromptSeconds = 5;
  const auto timed_run = [this](const std::string& action, const std::vector<std::string>& wrapper,
                                double* seconds) {
    ZebRun run;
    run.args = {"Chess", action};
    run.zeb = Path("board") + "/";
    run.wrapper = wrapper;
    const auto start = std::chrono::steady_clock::now();
    ProcessResult result = Run(run);
    *seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return result;
  };
  // A run that is stopped itself holds the lock: it is killed after 20 s.
  const std::vector<std::string> bounded = {timeout, "-s", "KILL", "20"};
  ProcessResult stopped;
  double seconds = 0;
  // The stop lands when the stopper next gets to run: a writer that has put
  // the graph in place by then was stopped too late to show anything, and
  // the board starts over.
  for (int attempt = 0; attempt < 10; ++attempt) {
    Renew();
    MakeDir("www", kStoppingAccount, 0755);
    MakeBoard("board", kRoot, 0700, kRoot, Path("www/graph.ans"));
    ExpectRun(timed_run("IN", {}, &seconds), 0, "");
    const pid_t stopper = StopEveryProcessOf(kStoppingAccount);
    ASSERT_GT(stopper, 0);
    stopped = timed_run("OUT", bounded, &seconds);
    ::kill(stopper, SIGKILL);
    ::waitpid(stopper, nullptr, 0);
    if (stopped.exit_code != 0 && !Exists("www/graph.ans")) break;
  }
  ExpectRun(stopped, 255,
            "Can't Write " + Path() +
                "/www/graph.ans: the process acting as account 4343 was stopped, and was killed\r\n");
  EXPECT_LT(seconds, kPromptSeconds) << "the stop was not noticed at once";
  EXPECT_EQ(ProcessesOf(kStoppingAccount.user), 0) << "a process of the account is left";

  const int lock = ::open(Path("board/ZEB.CFK").c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(lock, 0);
  struct flock held {};
  held.l_type = F_WRLCK;
  held.l_whence = SEEK_SET;
  held.l_len = 1;
  ASSERT_EQ(::fcntl(lock, F_GETLK, &held), 0);
  EXPECT_EQ(held.l_type, F_UNLCK) << "process " << held.l_pid << " holds root's lock";
  ::close(lock);

  for (const char* action : {"IN", "OUT"}) {
    SCOPED_TRACE(action);
    ExpectRun(timed_run(action, bounded, &seconds), 0, "");
    EXPECT_LT(seconds, kPromptSeconds);
  }
  // The second visit is counted, and ended; the graph is drawn as the account.
  EXPECT_EQ(Printable(ReadFile("board/ZEB.CFL").substr(0, 28)), Printable(Record("Chess", 0, 2, 0, "").substr(0, 28)));
  EXPECT_EQ(OwnerOf(Path("www/graph.ans")), kStoppingAccount);
}

// The board's account swaps a directory it controls between itself and a
// link to a directory only root may enter, as fast as it can, while root
// runs on the board.
TEST_F(RootTrustTest, SwappedDirectoryNeverLeadsARootRunOutOfReach) {
  struct Race {
    std::string what;
    std::function<void(RootTrustTest&)> arrange;
    std::string board;
    std::string swapped;  // a directory of the board account's in its home
    std::string tally;    // the property that counts the runs that got through
  };
  const std::vector<Race> races = {
      {"the board directory",
       [](RootTrustTest& t) {
         t.MakeDir("home", kBoardAccount, 0755);
         t.MakeBoard("home/doors", kBoardAccount, 0755, kBoardAccount);
       },
       "home/doors", "home/doors", "board_runs_that_got_through"},
      {"the graph's directory",
       [](RootTrustTest& t) {
         t.MakeDir("home", kBoardAccount, 0755);
         t.MakeDir("home/www", kBoardAccount, 0755);
         t.MakeBoard("board", kRoot, 0755, kRoot, t.Path("home/www/DOORSTAT.ANS"));
       },
       "board", "home/www", "graph_runs_that_got_through"},
  };
  const std::vector<std::vector<std::string>> commands = {
      {"Chess", "IN"}, {"Chess", "OUT"}, {"Chess", "SET", "3", "4"}, {"Chess", "OUT"}, {"Chess", "RESET"},
      {"Chess", "OUT"}};
  for (const Race& race : races) {
    SCOPED_TRACE(race.what);
    Renew();
    race.arrange(*this);
    MakeLink("home/.swap", Path("victim"), kBoardAccount);
    const std::map<std::string, std::string> victim_before = Snapshot(Path("victim"));
    const pid_t swapper = ::fork();
    if (swapper == 0) {
      if (::setgid(kBoardAccount.group) != 0 || ::setuid(kBoardAccount.user) != 0) _exit(1);
      const std::string a = Path(race.swapped), b = Path("home/.swap");
      for (;;) {
        [[maybe_unused]] const int swapped = ::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE);
      }
    }
    ASSERT_GT(swapper, 0);
    int succeeded = 0, reached = 0;
    std::string first_change;
    for (int i = 0; i < 240; ++i) {
      ZebRun run;
      run.args = commands[i % commands.size()];
      run.zeb = Path(race.board) + "/";
      const ProcessResult result = Run(run);
      EXPECT_NE(result.exit_code, -1);
      if (result.exit_code == 0) ++succeeded;
      const std::map<std::string, std::string> victim_now = Snapshot(Path("victim"));
      if (victim_now != victim_before && reached++ == 0) {
        for (const auto& entry : victim_now) first_change += entry.first + " ";
        first_change += "after " + run.args[1] + ": " + Printable(result.standard_error);
      }
    }
    EXPECT_EQ(::waitpid(swapper, nullptr, WNOHANG), 0) << "the board account stopped swapping";
    ::kill(swapper, SIGKILL);
    ::waitpid(swapper, nullptr, 0);
    EXPECT_EQ(reached, 0) << "root's directory changed, holding " << first_change;
    EXPECT_EQ(Snapshot(Path("victim")), victim_before);
    EXPECT_GT(succeeded, 0) << "no run got through";
    // What the runs made in the account's home is the account's; in root's
    // board, root's.
    for (const std::string& path : Tree(Path("home"))) EXPECT_EQ(OwnerOf(path), kBoardAccount) << path;
    for (const std::string& path : Tree(Path("board"))) EXPECT_EQ(OwnerOf(path), kRoot) << path;
    RecordProperty(race.tally, succeeded);
  }
}

}  // namespace
}  // namespace zeb::testing
