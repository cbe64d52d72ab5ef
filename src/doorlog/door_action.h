// The four actions of a command line and what each does to one door's
// record: IN opens a visit, OUT closes it, RESET zeroes the figures, SET
// stores a count and minutes.
#ifndef ZEB_DOORLOG_DOOR_ACTION_H_
#define ZEB_DOORLOG_DOOR_ACTION_H_

#include <cstdint>
#include <optional>
#include <string_view>

#include "doorlog/door_record.h"

namespace zeb {

// What an action does to a door's record.
enum class Action { kIn, kOut, kReset, kSet };

// The count and minutes of SET, read from their command-line words.
struct SetFigures {
  std::uint16_t count = 0;
  std::int32_t minutes = 0;
};

// The count and minutes as ParseDecimal (base/c_text.h) reads them.
SetFigures ParseSetFigures(std::string_view count_word, std::optional<std::string_view> minutes_word);

// What an action needs to know about the moment it runs.
struct ActionTime {
  std::int64_t now = 0;        // calendar seconds
  std::string_view date_text;  // today, as DateText() makes it
};

// Changes `record` as `action` does: the whole of an action's rule.
void ApplyAction(Action action, const ActionTime& time, const SetFigures& set, DoorRecord& record);

}  // namespace zeb

#endif  // ZEB_DOORLOG_DOOR_ACTION_H_
