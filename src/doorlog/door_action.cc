#include "doorlog/door_action.h"

#include "base/c_text.h"

namespace zeb {

SetFigures ParseSetFigures(std::string_view count_word, std::optional<std::string_view> minutes_word) {
  SetFigures figures;
  figures.count = static_cast<std::uint16_t>(ParseDecimal(count_word));
  figures.minutes = minutes_word ? ParseDecimal(*minutes_word) : 0;
  return figures;
}

void ApplyAction(Action action, const ActionTime& time, const SetFigures& set, DoorRecord& record) {
  switch (action) {
    case Action::kIn:
      record.start_time = static_cast<std::int32_t>(static_cast<std::uint32_t>(time.now));
      record.times_accessed = static_cast<std::uint16_t>(record.times_accessed + 1);
      record.SetLastUsed(time.date_text);
      break;
    case Action::kOut:
      if (record.start_time != 0) {
        // A clock set back since the IN adds nothing.
        const std::int32_t elapsed = SecondsSinceStart(record.start_time, time.now);
        if (elapsed > 0) record.total_seconds += static_cast<std::uint32_t>(elapsed);
        record.start_time = 0;
      }
      break;
    case Action::kReset:
      record.start_time = 0;
      record.times_accessed = 0;
      record.total_seconds = 0;
      break;
    case Action::kSet:
      record.start_time = 0;
      record.times_accessed = set.count;
      record.total_seconds = 60u * static_cast<std::uint32_t>(set.minutes) * set.count;
      record.SetLastUsed(time.date_text);
      break;
  }
}

}  // namespace zeb
