// The usage history ZEB.CFH as runs of zeb leave it: kept only where it
// exists, one 40-byte record per change of a door, a torn tail overwritten.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "support/history_text.h"
#include "support/screen_text.h"
#include "support/zeb_fixture.h"

namespace zeb::testing {
namespace {

const char* const kT0 = "2023-07-04 12:00:00";

using HistoryTest = ZebTest;

struct Step {
  std::int64_t after;  // seconds after kT0
  std::vector<std::string> args;
};

TEST_F(HistoryTest, SequencesOfRunsLeaveTheseExactHistories) {
  if (!CanFakeClock()) GTEST_SKIP() << NoFakeClockReason();
  const std::int64_t t0 = SecondsAt(kT0);
  const std::string today = "7/4/123";
  struct Case {
    std::string what;
    std::optional<std::string> history_before;  // none: no ZEB.CFH
    std::vector<Step> steps;
    std::string log;
    std::optional<std::string> history_after;
  };
  const std::vector<Case> cases = {
      {"every kind, an OUT without a visit, and the name as the log stores it",
       "",
       {{0, {"Chess", "IN"}},
        {300, {"CHESS", "OUT", "NOGRAPH"}},
        {400, {"Chess", "OUT", "NOGRAPH"}},
        {450, {"Ghost", "OUT", "NOGRAPH"}},
        {500, {"Poker", "SET", "10", "5"}},
        {600, {"poker", "RESET"}},
        {700, {"cHESS", "IN"}}},
       Record("Chess", static_cast<std::int32_t>(t0 + 700), 2, 300, today),
       HistoryEntry(t0, "Chess", 'I') + HistoryEntry(t0 + 300, "Chess", 'O', 300) +
           HistoryEntry(t0 + 500, "Poker", 'S', 3000, 10) + HistoryEntry(t0 + 600, "Poker", 'R') +
           HistoryEntry(t0 + 700, "Chess", 'I')},
      {"appended after what the history holds",
       HistoryEntry(5, "Old", 'I'),
       {{0, {"Chess", "SET", "2", "1"}}},
       Record("Chess", 0, 2, 120, today),
       HistoryEntry(5, "Old", 'I') + HistoryEntry(t0, "Chess", 'S', 120, 2)},
      {"a torn tail is overwritten",
       HistoryEntry(5, "Old", 'I') + HistoryEntry(6, "Torn", 'O', 77).substr(0, 17),
       {{0, {"Chess", "IN", "NOGRAPH"}}},
       Record("Chess", static_cast<std::int32_t>(t0), 1, 0, today),
       HistoryEntry(5, "Old", 'I') + HistoryEntry(t0, "Chess", 'I')},
      {"a torn tail alone is overwritten",
       std::string(39, '\xEE'),
       {{0, {"Chess", "IN", "NOGRAPH"}}},
       Record("Chess", static_cast<std::int32_t>(t0), 1, 0, today),
       HistoryEntry(t0, "Chess", 'I')},
      {"the first 20 bytes of a long name",
       "",
       {{0, {"Weekend Chess Tournament", "IN"}}, {60, {"weekend chess tournaXYZ", "OUT"}}},
       Record("Weekend Chess Tourna", 0, 1, 60, today),
       HistoryEntry(t0, "Weekend Chess Tourna", 'I') + HistoryEntry(t0 + 60, "Weekend Chess Tourna", 'O', 60)},
      {"a visit across January 2038",
       "",
       {{SecondsAt("2038-01-19 03:14:00") - t0, {"Chess", "IN"}},
        {SecondsAt("2038-01-19 03:16:00") - t0, {"Chess", "OUT", "NOGRAPH"}}},
       Record("Chess", 0, 1, 120, "1/19/138"),
       HistoryEntry(SecondsAt("2038-01-19 03:14:00"), "Chess", 'I') +
           HistoryEntry(SecondsAt("2038-01-19 03:16:00"), "Chess", 'O', 120)},
      {"without ZEB.CFH none is made", std::nullopt,
       {{0, {"Chess", "IN"}}, {300, {"Chess", "OUT"}}, {400, {"Chess", "RESET"}}, {500, {"Chess", "SET", "1", "1"}}},
       Record("Chess", 0, 1, 60, today), std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Renew();
    WriteFile("ZEB.CF", PlainSettings());
    if (c.history_before) WriteFile("ZEB.CFH", *c.history_before);
    for (const Step& step : c.steps) {
      SCOPED_TRACE(step.args[0] + " " + step.args[1]);
      ExpectRun(Zeb(step.args, TimeText(t0 + step.after)), 0, "");
    }
    ExpectLog(c.log);
    if (c.history_after) {
      ExpectFile("ZEB.CFH", *c.history_after);
    } else {
      EXPECT_FALSE(Exists("ZEB.CFH"));
    }
  }
}

}  // namespace
}  // namespace zeb::testing
