#include "report/history_report.h"

#include <algorithm>
#include <cstring>
#include <ctime>
#include <limits>

#include "platform/clock.h"
#include "report/log_entry.h"

namespace zeb {
namespace {

// The name up to its NUL, or all 22 bytes of a damaged record.
std::string_view StoredName(const HistoryRecord& record) { return record.NameText(); }

// What the log matches a door's name by: its first 20 bytes, ASCII letters
// in lower case.
void MatchKeyOf(std::string_view name, std::string* key) {
  key->assign(name.substr(0, kMaxNameLength));
  for (char& c : *key) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
}

void AppendLocalTime(std::int64_t seconds, std::string* out) {
  std::tm parts{};
  if (!SystemLocalTime(seconds, &parts)) {
    *out += '?';
    return;
  }
  char text[40];
  out->append(text, std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &parts));
}

}  // namespace

HistoryGatherer::DoorState& HistoryGatherer::DoorOf(const HistoryRecord& record) {
  // The same 22 bytes are the same stored name, so the same door.
  std::array<std::uint64_t, 3> words;
  std::memcpy(&words[0], record.name.data(), 8);
  std::memcpy(&words[1], record.name.data() + 8, 8);
  std::memcpy(&words[2], record.name.data() + kNameSize - 8, 8);
  const std::uint64_t mixed =
      words[0] * 0x9E3779B97F4A7C15u ^ words[1] * 0xC2B2AE3D27D4EB4Fu ^ words[2] * 0x165667B19E3779F9u;
  // Looked for in the slot of its hash and the next few; when it is in none
  // of them, it takes the first free one or else the first.
  constexpr std::size_t kMask = (std::size_t{1} << kRecentNameBits) - 1;
  const std::size_t first = static_cast<std::size_t>(mixed >> (64 - kRecentNameBits));
  RecentName* taken = nullptr;
  for (std::size_t probe = 0; probe < 4; ++probe) {
    RecentName& recent = recent_names_[(first + probe) & kMask];
    if (!recent.used) {
      if (taken == nullptr) taken = &recent;
      break;
    }
    if (recent.words[0] == words[0] && recent.words[1] == words[1] && recent.words[2] == words[2]) {
      return door_states_[recent.door];
    }
  }
  if (taken == nullptr) taken = &recent_names_[first];
  taken->words = words;
  taken->door = DoorIndexOf(record);
  taken->used = true;
  return door_states_[taken->door];
}

std::size_t HistoryGatherer::DoorIndexOf(const HistoryRecord& record) {
  // The stored name is looked up first: a door keeps the spelling of its
  // first visit, so another spelling is rare.
  stored_name_.assign(StoredName(record));
  if (const auto found = door_by_stored_name_.find(stored_name_); found != door_by_stored_name_.end()) {
    return found->second;
  }
  std::string match_key;
  MatchKeyOf(StoredName(record), &match_key);
  std::size_t index;
  if (const auto found = door_by_key_.find(match_key); found != door_by_key_.end()) {
    index = found->second;
  } else {
    index = doors_.size();
    doors_.emplace_back(StoredName(record).substr(0, kMaxNameLength));
    door_states_.push_back(DoorState{index, std::nullopt, 0});
    door_by_key_.emplace(std::move(match_key), index);
  }
  door_by_stored_name_.emplace(stored_name_, index);
  return index;
}

PeriodRow* HistoryGatherer::RowFor(DoorState& door, std::int64_t period_start) {
  if (door.period && *door.period == period_start) return &rows_[door.row].second;
  const auto key = std::make_pair(period_start, door.index);
  auto found = row_by_period_.find(key);
  if (found == row_by_period_.end()) {
    PeriodRow row;
    row.door = door.index;
    // Whatever time the row's first record has is later: a history may
    // hold times before 1970.
    row.last_use = std::numeric_limits<std::int64_t>::min();
    rows_.emplace_back(period_start, row);
    found = row_by_period_.emplace(key, rows_.size() - 1).first;
  }
  door.period = period_start;
  door.row = found->second;
  return &rows_[door.row].second;
}

void HistoryGatherer::StartQuarter(std::int64_t seconds) {
  constexpr std::int64_t kQuarterHour = 15 * 60;
  constexpr std::int64_t kLowest = std::numeric_limits<std::int64_t>::min();
  constexpr std::int64_t kHighest = std::numeric_limits<std::int64_t>::max();
  const std::int64_t quarter = seconds / kQuarterHour - (seconds % kQuarterHour < 0 ? 1 : 0);
  const std::int64_t next = quarter + 1;  // at most kHighest / kQuarterHour + 1
  // The first and the last quarter hour are cut short by what the field holds.
  quarter_.from = quarter < kLowest / kQuarterHour ? kLowest : quarter * kQuarterHour;
  quarter_.to = next > kHighest / kQuarterHour ? kHighest : next * kQuarterHour;
  const std::optional<std::int64_t> day = local_days_.DayOf(seconds);
  quarter_.taken = day && !(query_.first_day && *day < *query_.first_day) && !(query_.last_day && *day > *query_.last_day);
  quarter_.day = day.value_or(0);
  quarter_.period = !day || query_.length == PeriodLength::kWhole ? 0 : PeriodStart(*day, query_.length);
}

void HistoryGatherer::Add(const HistoryRecord& record) {
  const auto kind = static_cast<HistoryKind>(record.kind);
  // record.KnownKind(), without a call for each record.
  if (kind != HistoryKind::kIn && kind != HistoryKind::kOut && kind != HistoryKind::kReset &&
      kind != HistoryKind::kSet) {
    return;
  }
  if (record.time < quarter_.from || record.time >= quarter_.to) StartQuarter(record.time);
  if (!quarter_.taken) return;
  const std::int64_t day = quarter_.day;
  const std::int64_t period = quarter_.period;
  if (kind == HistoryKind::kReset || kind == HistoryKind::kSet) {
    // Only a visit of this period is closed; the door gets no row for it.
    std::string match_key;
    MatchKeyOf(StoredName(record), &match_key);
    const auto found = door_by_key_.find(match_key);
    if (found == door_by_key_.end()) return;
    DoorState& door = door_states_[found->second];
    if (door.period && *door.period == period) rows_[door.row].second.open = false;
    else if (const auto row = row_by_period_.find({period, door.index}); row != row_by_period_.end()) {
      rows_[row->second].second.open = false;
    }
    return;
  }
  PeriodRow& row = *RowFor(DoorOf(record), period);
  if (kind == HistoryKind::kIn) {
    ++row.visits;
    row.open = true;
  } else {
    row.seconds += record.seconds;
    row.open = false;
  }
  row.last_use = std::max(row.last_use, record.time);
  if (!first_day_seen_ || day < *first_day_seen_) first_day_seen_ = day;
  if (!last_day_seen_ || day > *last_day_seen_) last_day_seen_ = day;
}

HistoryTable HistoryGatherer::Finish() {
  HistoryTable table;
  table.length = query_.length;
  table.doors = std::move(doors_);
  const std::optional<std::int64_t> first = query_.first_day ? query_.first_day : first_day_seen_;
  const std::optional<std::int64_t> last = query_.last_day ? query_.last_day : last_day_seen_;
  std::sort(rows_.begin(), rows_.end(), [](const auto& a, const auto& b) {
    return a.first != b.first ? a.first < b.first : a.second.door < b.second.door;
  });
  if (!first || !last || *first > *last) return table;

  std::vector<std::int64_t> starts;
  if (query_.length == PeriodLength::kWhole) {
    Period whole;
    whole.first_day = *first;
    whole.last_day = *last;
    whole.label = IsoDateText(*first);
    if (*last != *first) whole.label += ".." + IsoDateText(*last);
    table.periods.push_back(std::move(whole));
    starts.push_back(0);
  } else {
    // Months are at least 28 days long.
    const std::int64_t shortest = query_.length == PeriodLength::kDay ? 1 : query_.length == PeriodLength::kWeek ? 7 : 28;
    if ((*last - *first) / shortest < kMostPeriods) {
      for (std::int64_t start = PeriodStart(*first, query_.length); start <= *last;
           start = NextPeriodStart(start, query_.length)) {
        starts.push_back(start);
      }
    } else {
      for (const auto& [start, row] : rows_) {
        if (starts.empty() || starts.back() != start) starts.push_back(start);
      }
    }
    for (const std::int64_t start : starts) {
      Period period;
      period.label = PeriodLabel(start, query_.length);
      period.first_day = start;
      period.last_day = NextPeriodStart(start, query_.length) - 1;
      table.periods.push_back(std::move(period));
    }
  }
  table.rows.reserve(rows_.size());
  std::size_t index = 0;
  for (auto& [start, row] : rows_) {
    while (starts[index] != start) ++index;
    row.period = index;
    table.rows.push_back(row);
  }
  return table;
}

void AppendHistoryReport(LogFormat format, const HistoryTable& table, std::string* out) {
  switch (format) {
    case LogFormat::kTable:
      *out += "Period                  Door                      Visits    Minutes  Last use             Open\n";
      break;
    case LogFormat::kCsv:
      *out += "period,first_day,last_day,door,visits,minutes,seconds,last_use,open\r\n";
      break;
    case LogFormat::kJson:
      *out += '[';
      break;
  }
  bool first = true;
  for (const PeriodRow& row : table.rows) {
    const Period& period = table.periods[row.period];
    const std::string& door = table.doors[row.door];
    switch (format) {
      case LogFormat::kTable:
        AppendPadded(period.label, 22, out);
        *out += "  ";
        AppendPadded(door, 22, out);
        *out += ' ';
        AppendNumber(row.visits, out, 9);
        *out += ' ';
        AppendNumber(row.seconds / 60, out, 10);
        *out += "  ";
        AppendLocalTime(row.last_use, out);
        *out += row.open ? "  open\n" : "     -\n";
        break;
      case LogFormat::kCsv:
        *out += period.label;
        *out += ',';
        *out += IsoDateText(period.first_day);
        *out += ',';
        *out += IsoDateText(period.last_day);
        *out += ',';
        AppendCsvField(door, out);
        *out += ',';
        AppendNumber(row.visits, out);
        *out += ',';
        AppendNumber(row.seconds / 60, out);
        *out += ',';
        AppendNumber(row.seconds, out);
        *out += ',';
        AppendLocalTime(row.last_use, out);
        *out += row.open ? ",1\r\n" : ",0\r\n";
        break;
      case LogFormat::kJson:
        *out += first ? "\n" : ",\n";
        *out += "  {\"period\": \"" + period.label + "\", \"first_day\": \"" + IsoDateText(period.first_day) +
                "\", \"last_day\": \"" + IsoDateText(period.last_day) + "\", \"door\": ";
        AppendJsonString(door, out);
        *out += ", \"visits\": ";
        AppendNumber(row.visits, out);
        *out += ", \"minutes\": ";
        AppendNumber(row.seconds / 60, out);
        *out += ", \"seconds\": ";
        AppendNumber(row.seconds, out);
        *out += ", \"last_use\": \"";
        AppendLocalTime(row.last_use, out);
        *out += row.open ? "\", \"open\": true}" : "\", \"open\": false}";
        break;
    }
    first = false;
  }
  if (format == LogFormat::kJson) *out += first ? "]\n" : "\n]\n";
}

std::vector<DoorRecord> PeriodRecords(const HistoryTable& table, std::size_t period) {
  std::vector<DoorRecord> records;
  for (const PeriodRow& row : table.rows) {
    if (row.period != period) continue;
    DoorRecord record;
    const std::string& name = table.doors[row.door];
    std::copy_n(name.begin(), std::min(name.size(), kMaxNameLength), record.name.begin());
    record.times_accessed = static_cast<std::uint16_t>(std::min<std::uint64_t>(row.visits, 0xFFFFu));
    record.total_seconds = static_cast<std::uint32_t>(std::min<std::uint64_t>(row.seconds, 0xFFFFFFFFu));
    const LocalDate date = LocalDateAt(row.last_use);
    record.SetLastUsed(DateText(date.year, date.month, date.day));
    records.push_back(record);
  }
  return records;
}

std::size_t HistoryChecker::Add(const HistoryRecord& record, std::uint64_t number, std::string* out) {
  std::size_t found = 0;
  const auto problem = [&](Kind kind) -> std::string* {
    ++found;
    if (found_[kind]++ >= kShownPerKind) return nullptr;
    *out += "history record ";
    AppendNumber(number, out);
    *out += " (";
    AppendShown(record.NameText(), out);
    *out += ')';
    return out;
  };
  if (!record.KnownKind()) {
    if (std::string* line = problem(kUnknownKind)) {
      *line += ": unknown kind ";
      AppendNumber(static_cast<unsigned>(record.kind), line);
      *line += '\n';
    }
  }
  if (std::find(record.name.begin(), record.name.begin() + kMaxNameLength + 1, 0) ==
      record.name.begin() + kMaxNameLength + 1) {
    if (std::string* line = problem(kNoNul)) *line += ": the name has no NUL within its first 21 bytes\n";
  }
  // A damaged record's time may be anything: the distance back is taken
  // modulo 2^64, where it is exact, as the signed difference may overflow.
  const std::uint64_t behind = latest_ && record.time < *latest_
                                   ? static_cast<std::uint64_t>(*latest_) - static_cast<std::uint64_t>(record.time)
                                   : 0;
  if (behind > static_cast<std::uint64_t>(kClockStep)) {
    if (std::string* line = problem(kBackwards)) {
      *line += ": its time ";
      AppendLocalTime(record.time, line);
      *line += " is ";
      AppendNumber(behind, line);
      *line += " s before an earlier record's\n";
    }
  }
  if (!latest_ || record.time > *latest_) latest_ = record.time;
  return found;
}

std::size_t HistoryChecker::Finish(std::size_t torn_bytes, std::uint64_t records, std::string* out) const {
  static constexpr const char* kWhat[kKinds] = {"of an unknown kind", "whose name has no NUL within its first 21 bytes",
                                                "whose time goes back"};
  for (int kind = 0; kind < kKinds; ++kind) {
    if (found_[kind] <= kShownPerKind) continue;
    *out += "... and ";
    AppendNumber(found_[kind] - kShownPerKind, out);
    *out += " more history records ";
    *out += kWhat[kind];
    *out += '\n';
  }
  if (torn_bytes == 0) return 0;
  *out += "history record ";
  AppendNumber(records, out);
  *out += ": torn, only ";
  AppendNumber(torn_bytes, out);
  *out += " of ";
  AppendNumber(kHistoryRecordSize, out);
  *out += " bytes (a run was stopped while adding it; the next run writes over it)\n";
  return 1;
}

}  // namespace zeb
