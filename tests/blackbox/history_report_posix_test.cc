// zeb-log's outputs never take the place of a file of a board it reads, the
// board located as zeb locates it or the board of a history named on the
// command line, by whatever path they are named: the board's own names, a
// path longer than the system takes in one call (which a root run walks one
// directory at a time), a hard link. Each is refused with exit code 4 and
// leaves every file as it was, with nothing beside them.
#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "support/history_text.h"
#include "support/screen_text.h"
#include "support/zeb_fixture.h"

namespace zeb::testing {
namespace {

// What a directory holds, each entry by its contents (or a mark for what is
// not a regular file), read relative to the open directory `fd`.
std::map<std::string, std::string> Listing(int fd) {
  std::map<std::string, std::string> entries;
  const int copy = ::dup(fd);
  DIR* directory = copy >= 0 ? ::fdopendir(copy) : nullptr;
  if (directory == nullptr) {
    ADD_FAILURE() << "cannot list a directory: " << std::strerror(errno);
    if (copy >= 0) ::close(copy);
    return entries;
  }
  ::rewinddir(directory);
  while (const dirent* entry = ::readdir(directory)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    std::string& what = entries[name];
    const int file = ::openat(fd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    struct stat info;
    if (file < 0 || ::fstat(file, &info) != 0 || !S_ISREG(info.st_mode)) {
      what = "(not a regular file)";
    } else {
      char buffer[4096];
      for (ssize_t got; (got = ::read(file, buffer, sizeof buffer)) > 0;) what.append(buffer, got);
    }
    if (file >= 0) ::close(file);
  }
  ::closedir(directory);
  return entries;
}

void WriteAt(int fd, const std::string& name, const std::string& bytes) {
  const int file = ::openat(fd, name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  ASSERT_GE(file, 0) << name;
  ASSERT_EQ(::write(file, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size())) << name;
  ::close(file);
}

// Removes `name` in `fd` and all below it, one directory at a time.
void RemoveTree(int fd, const std::string& name) {
  const int below = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (below >= 0) {
    for (const auto& entry : Listing(below)) {
      if (::unlinkat(below, entry.first.c_str(), 0) != 0) RemoveTree(below, entry.first);
    }
    ::close(below);
  }
  ::unlinkat(fd, name.c_str(), AT_REMOVEDIR);
}

class OwnFilesTest : public ZebTest {
 protected:
  void TearDown() override {
    if (deep_ >= 0) ::close(deep_);
    deep_ = -1;
    const int top = ::open(Path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (top >= 0) {
      RemoveTree(top, "deep");
      ::close(top);
    }
    ZebTest::TearDown();
  }

  // Makes a directory `steps` levels below the test directory, each level's
  // name 200 bytes long, by steps relative to the level above; returns its
  // whole path, which no single system call takes, and keeps it open.
  std::string MakeDeepDirectory(int steps) {
    std::string path = Path("deep");
    int fd = ::open(Path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    std::string name = "deep";
    for (int step = 0; step <= steps; ++step) {
      if (step > 0) {
        name = std::string(200, static_cast<char>('a' + step % 26));
        path += "/" + name;
      }
      EXPECT_EQ(::mkdirat(fd, name.c_str(), 0755), 0) << std::strerror(errno);
      const int below = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      ::close(fd);
      fd = below;
      if (fd < 0) {
        ADD_FAILURE() << "cannot open step " << step << ": " << std::strerror(errno);
        return path;
      }
    }
    deep_ = fd;
    return path;
  }

  int deep() const { return deep_; }

 private:
  int deep_ = -1;
};

std::string ZebLogBinary() {
  const std::string zeb = ZebBinary();
  return zeb.substr(0, zeb.rfind('/') + 1) + "zeb-log";
}

TEST_F(OwnFilesTest, AnOutputOverABoardsFileIsRefusedWhateverPathNamesIt) {
  const bool root = ::geteuid() == 0;
  const std::string settings = PlainSettings("20", 'A');
  const std::string log = Record("Chess", 0, 3, 600, "12/22/126") + Record("Poker", 0, 5, 900, "12/22/126");
  const std::string lock = std::string(1, '\0');
  const std::int64_t t = SecondsAt("2026-12-22 18:00:00");
  const std::string history = HistoryEntry(t, "Chess", 'I') + HistoryEntry(t + 600, "Chess", 'O', 600);
  const std::string board_files[][2] = {
      {"ZEB.CF", settings}, {"ZEB.CFL", log}, {"ZEB.CFK", lock}, {"ZEB.CFH", history}, {"saved.hist", history}};

  struct Case {
    std::string what;
    // In each word "{board}" stands for the board's directory and "{web}"
    // for another; the output is the word after --graph or --chart.
    std::vector<std::string> args;
    bool located = true;  // ZEB names the board; otherwise another board
    bool deep = false;    // the board lies below a path longer than PATH_MAX
    std::string hard_link;  // made in {web} to the board's log before the run
    std::string soft_link;  // made in {web}, leading to the board's history
  };
  const std::vector<Case> cases = {
      {"a named history's chart over its log", {"--chart", "{board}ZEB.CFL", "{board}ZEB.CFH"}, false, false, "", ""},
      {"a named history's chart over its settings", {"--chart", "{board}ZEB.CF", "{board}ZEB.CFH"}, false, false,
       "", ""},
      {"a named history's chart over its lock", {"--chart", "{board}ZEB.CFK", "{board}ZEB.CFH"}, false, false, "", ""},
      {"a named history's chart over itself", {"--chart", "{board}ZEB.CFH", "{board}ZEB.CFH"}, false, false, "", ""},
      {"a history named unlike a board's, its chart over itself",
       {"--chart", "{board}saved.hist", "{board}saved.hist"}, false, false, "", ""},
      {"a named history's screen over its log while ZEB names another board",
       {"--graph", "{board}ZEB.CFL", "{board}ZEB.CFH"}, false, false, "", ""},
      {"the screen over the log by a path longer than PATH_MAX", {"--graph", "{board}ZEB.CFL"}, true, true, "", ""},
      {"a named history's chart over its log by a path longer than PATH_MAX",
       {"--chart", "{board}ZEB.CFL", "{board}ZEB.CFH"}, false, true, "", ""},
      {"the screen at a hard link to the log", {"--graph", "{web}week.ans"}, true, false, "week.ans", ""},
      {"a named history's chart at a hard link to its log", {"--chart", "{web}doors.svg", "{board}ZEB.CFH"}, false,
       false, "doors.svg", ""},
      {"a history named by a link, its chart over the history the link leads to",
       {"--chart", "{board}ZEB.CFH", "{web}saved.cfh"}, false, false, "", "saved.cfh"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.deep && !root) continue;  // told below
    Renew();
    MakeDirectory("web");
    MakeDirectory("other");
    WriteFile("other/ZEB.CF", settings);
    WriteFile("other/ZEB.CFL", log);
    std::string board = Path("board") + "/";
    int board_fd = -1;
    if (c.deep) {
      board = MakeDeepDirectory(29) + "/";
      ASSERT_GT(board.size(), static_cast<std::size_t>(PATH_MAX));
      board_fd = ::dup(deep());
    } else {
      MakeDirectory("board");
      board_fd = ::open(Path("board").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    }
    ASSERT_GE(board_fd, 0);
    for (const auto& file : board_files) WriteAt(board_fd, file[0], file[1]);
    const std::string web = Path("web") + "/";
    if (!c.hard_link.empty()) {
      ASSERT_EQ(::linkat(board_fd, "ZEB.CFL", AT_FDCWD, (web + c.hard_link).c_str(), 0), 0) << std::strerror(errno);
    }
    if (!c.soft_link.empty()) {
      ASSERT_EQ(::symlink((board + "ZEB.CFH").c_str(), (web + c.soft_link).c_str()), 0) << std::strerror(errno);
    }
    std::vector<std::string> args = c.args;
    std::string output;
    for (std::size_t i = 0; i < args.size(); ++i) {
      for (const auto& [token, value] : {std::pair<std::string, std::string>{"{board}", board}, {"{web}", web}}) {
        if (args[i].rfind(token, 0) == 0) args[i] = value + args[i].substr(token.size());
      }
      if (i > 0 && (c.args[i - 1] == "--graph" || c.args[i - 1] == "--chart")) output = args[i];
    }
    const int web_fd = ::open(web.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(web_fd, 0);
    const std::map<std::string, std::string> board_before = Listing(board_fd);
    const std::map<std::string, std::string> web_before = Listing(web_fd);

    ZebRun run;
    run.binary = ZebLogBinary();
    run.args = args;
    run.zeb = c.located ? board : Path("other") + "/";
    ExpectRun(Run(run), 4, "zeb-log: " + output + " is one of the board's own files\n");

    EXPECT_EQ(Listing(board_fd), board_before) << "the board's directory changed";
    EXPECT_EQ(Listing(web_fd), web_before) << "the other directory changed";
    ::close(web_fd);
    ::close(board_fd);
  }
  if (!root) GTEST_SKIP() << "the paths longer than PATH_MAX need root, whose runs walk them a directory at a time";
}

}  // namespace
}  // namespace zeb::testing
