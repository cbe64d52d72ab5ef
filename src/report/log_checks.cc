#include "report/log_checks.h"

#include <cstring>

namespace zeb {
namespace {

constexpr std::int32_t kLongVisitSeconds = 24 * 60 * 60;

}  // namespace

std::size_t LogChecker::Add(const LogEntry& entry, std::string* out) {
  const DoorRecord& r = entry.record;
  std::size_t found = 0;
  // Each line starts with the record, named as it is shown; a problem past
  // its kind's share is only counted.
  std::string where, unshown;
  const auto problem = [&](Kind kind) -> std::string& {
    ++found;
    if (found_[kind]++ >= kShownPerKind) return unshown;
    if (where.empty()) {
      where = "record ";
      AppendNumber(entry.record_number, &where);
      where += " (";
      AppendShown(r.NameText(), &where);
      where += ')';
    }
    return *out += where;
  };
  if (entry.size < kRecordSize) {
    std::string& line = problem(kTorn) += ": torn, only ";
    AppendNumber(entry.size, &line);
    line += " of ";
    AppendNumber(kRecordSize, &line);
    line += " bytes\n";
  }
  if (std::memchr(r.name.data(), 0, kMaxNameLength + 1) == nullptr) {
    problem(kNoNul) += ": the name has no NUL within its first 21 bytes\n";
  }
  const auto [first, inserted] = first_with_name_.try_emplace(MatchKey(r), entry.record_number);
  if (!inserted) {
    std::string& line = problem(kDuplicate) += ": record ";
    AppendNumber(first->second, &line);
    line += " already has this name, so this one is never updated\n";
  }
  if (r.start_time != 0) {
    const std::int32_t open = SecondsSinceStart(r.start_time, now_);
    if (open > kLongVisitSeconds) {
      std::string& line = problem(kLongVisit) += ": a visit has been open since ";
      AppendUtcTime(r.start_time, &line);
      line += " UTC, ";
      AppendNumber(open / kLongVisitSeconds, &line);
      line += " days\n";
    }
  }
  return found;
}

void LogChecker::Finish(std::string* out) const {
  static constexpr const char* kWhat[kKinds] = {
      "torn", "whose name has no NUL within its first 21 bytes", "whose name an earlier record already has",
      "with a visit open for more than a day"};
  for (int kind = 0; kind < kKinds; ++kind) {
    if (found_[kind] <= kShownPerKind) continue;
    *out += "... and ";
    AppendNumber(found_[kind] - kShownPerKind, out);
    *out += " more records ";
    *out += kWhat[kind];
    *out += '\n';
  }
}

}  // namespace zeb
