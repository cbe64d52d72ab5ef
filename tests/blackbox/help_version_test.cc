// zeb --help and zeb --version: answered on standard output before any file
// is looked for, and only when the word is the whole command line; anywhere
// else it is a door name like any other.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/zeb_fixture.h"

namespace zeb::testing {
namespace {

namespace fs = std::filesystem;

using HelpVersionTest = ZebTest;

bool DirectoryIsEmpty(const std::string& path) { return fs::is_empty(path); }

TEST_F(HelpVersionTest, SoleArgumentIsAnsweredWithoutAnyFile) {
  struct Case {
    std::string what;
    std::string word;
    bool unset_zeb;  // no settings file anywhere either way
  };
  const std::vector<Case> cases = {
      {"--help with ZEB set", "--help", false},
      {"--help with nothing to find", "--help", true},
      {"--version with ZEB set", "--version", false},
      {"--version with nothing to find", "--version", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Renew();
    ZebRun run;
    run.args = {c.word};
    run.unset_zeb = c.unset_zeb;
    run.cwd = Path();
    const ProcessResult result = Run(run);
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(result.standard_error, "");
    if (c.word == "--version") {
      EXPECT_EQ(result.standard_output, std::string("zeb ") + ZEB_EXPECTED_VERSION + "\n");
    } else {
      EXPECT_EQ(result.standard_output.rfind("usage: zeb \"doorname\" IN|OUT|RESET|SET [NOGRAPH]\n", 0), 0u)
          << result.standard_output;
      EXPECT_NE(result.standard_output.find("zeb \"doorname\" SET count [minutes]\n"), std::string::npos);
    }
    // Not even the log is created.
    EXPECT_TRUE(DirectoryIsEmpty(Path()));
  }
}

TEST_F(HelpVersionTest, WithOtherWordsTheyAreDoorNamesOrWrongActions) {
  struct Case {
    std::string what;
    std::vector<std::string> args;
    int exit_code;
    std::string console;
    std::string log;
  };
  const std::vector<Case> cases = {
      {"a door named --help", {"--help", "OUT", "NOGRAPH"}, 0, "", Record("--help", 0, 0, 0, "")},
      {"a door named --version", {"--version", "RESET", "NOGRAPH"}, 0, "", ""},
      {"--version as the action", {"Chess", "--version"}, 2,
       "Syntax: ZEB \"doorname\" IN|OUT|RESET|SET [NOGRAPH]\r\n", ""},
      {"--help in another case is a door name", {"--HELP"}, 2,
       "Syntax: ZEB \"doorname\" IN|OUT|RESET|SET [NOGRAPH]\r\n", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Renew();
    ExpectRun(Zeb(c.args), c.exit_code, c.console);
    ExpectLog(c.log);
  }
}

}  // namespace
}  // namespace zeb::testing
