// Where zeb looks for its settings file on POSIX systems, and how it spells
// the path it found.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "support/zeb_fixture.h"

namespace zeb::testing {
namespace {

using LocateTest = ZebTest;

// Where the files end up, read from the message of a log that cannot be
// opened: a directory stands where the log would be.
TEST_F(LocateTest, SettingsFileIsLocatedThroughZebOrTheSearch) {
  namespace fs = std::filesystem;
  struct Case {
    std::string what;
    std::function<void(LocateTest&, ZebRun&)> arrange;
    std::string log_dir;  // where the log is looked for, relative to the test directory
    std::string shown;    // the log path the message shows, relative ("" = same as log_dir/ZEB.CFL)
  };
  const std::vector<Case> cases = {
      {"ZEB with a trailing separator", [](LocateTest& t, ZebRun& run) { run.zeb = t.Path("doors/"); },
       "doors", ""},
      {"ZEB without a trailing separator is used as it stands",
       [](LocateTest& t, ZebRun& run) { run.zeb = t.Path("doors"); }, ".", "doorsZEB.CFL"},
      {"settings file in the current directory",
       [](LocateTest& t, ZebRun& run) {
         run.unset_zeb = true;
         run.cwd = "board";
         t.WriteFile("board/ZEB.CF", "");
         t.WriteFile("other/ZEB.CF", "");
         run.path = t.Path("other");
       },
       "board", ""},
      {"first PATH entry that holds it wins",
       [](LocateTest& t, ZebRun& run) {
         run.unset_zeb = true;
         t.WriteFile("b/ZEB.CF", "");
         t.WriteFile("c/ZEB.CF", "");
         run.path = t.Path("a") + ":" + t.Path("b") + ":" + t.Path("c");
       },
       "b", ""},
      {"relative PATH entry, spelled with dot-dot and doubled slashes",
       [](LocateTest& t, ZebRun& run) {
         run.unset_zeb = true;
         run.cwd = "home";
         t.MakeDirectory("home/sub");
         t.WriteFile("bbs/ZEB.CF", "");
         run.path = "/nonexistent::sub/..//../bbs/.";
       },
       "bbs", ""},
      {"PATH entry through a symbolic link is not resolved",
       [](LocateTest& t, ZebRun& run) {
         run.unset_zeb = true;
         t.MakeDirectory("real/deep");
         fs::create_directory_symlink(t.Path("real/deep"), t.Path("link"));
         t.WriteFile("real/bbs/ZEB.CF", "");
         t.WriteFile("bbs/ZEB.CF", "");
         run.path = t.Path("link/../bbs");
       },
       "bbs", ""},
      {"a directory named ZEB.CF counts",
       [](LocateTest& t, ZebRun& run) {
         run.unset_zeb = true;
         t.MakeDirectory("bbs/ZEB.CF");
         run.path = t.Path("bbs");
       },
       "bbs", ""},
      {"a dangling symbolic link named ZEB.CF counts",
       [](LocateTest& t, ZebRun& run) {
         run.unset_zeb = true;
         t.MakeDirectory("bbs");
         fs::create_symlink(t.Path("nowhere"), t.Path("bbs/ZEB.CF"));
         run.path = t.Path("bbs");
       },
       "bbs", ""},
      {"an unreadable ZEB.CF counts",
       [](LocateTest& t, ZebRun& run) {
         run.unset_zeb = true;
         t.WriteFile("bbs/ZEB.CF", "");
         fs::permissions(t.Path("bbs/ZEB.CF"), fs::perms::none);
         run.path = t.Path("bbs");
       },
       "bbs", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Renew();
    ZebRun run;
    run.args = {"Chess", "IN"};
    c.arrange(*this, run);
    MakeDirectory(c.log_dir + "/" + (c.shown.empty() ? "ZEB.CFL" : c.shown));
    const std::string shown = fs::path(Path(c.log_dir + "/" + (c.shown.empty() ? "ZEB.CFL" : c.shown)))
                                  .lexically_normal()
                                  .string();
    ExpectRun(Run(run), 1, "Unable to Assess: " + shown + "\r\n");
  }
}

}  // namespace
}  // namespace zeb::testing
