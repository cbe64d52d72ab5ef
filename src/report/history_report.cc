#include "report/history_report.h"

#include <algorithm>
#include <cstring>
#include <ctime>
#include <limits>

#include "base/little_endian.h"
#include "platform/clock.h"
#include "report/log_entry.h"

namespace zeb {
namespace {

// A record's name up to its NUL, or all 22 bytes of a damaged record, as
// HistoryRecord::NameText() has it.
std::string_view NameOf(const std::uint8_t* name) {
  const std::uint8_t* const end = std::find(name, name + kNameSize, 0);
  return std::string_view(reinterpret_cast<const char*>(name), static_cast<std::size_t>(end - name));
}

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

std::size_t HistoryDoors::Find(std::string_view stored_name) {
  const std::size_t found = Lookup(stored_name);
  if (found != kNoDoor || closed_ || names_.size() >= kMostDoors) return found;
  names_.emplace_back(stored_name.substr(0, kMaxNameLength));
  door_by_key_.emplace(key_, names_.size() - 1);
  return names_.size() - 1;
}

std::size_t HistoryDoors::Lookup(std::string_view stored_name) {
  MatchKeyOf(stored_name, &key_);
  const auto found = door_by_key_.find(key_);
  return found == door_by_key_.end() ? kNoDoor : found->second;
}

HistoryGatherer::HistoryGatherer(const HistoryQuery& query, HistoryDoors* doors, PeriodConsumer consume)
    : query_(query), doors_(doors), consume_(std::move(consume)) {}

std::size_t HistoryGatherer::DoorOf(const std::uint8_t* name) {
  // The same 22 bytes are the same stored name, so the same door (or the
  // same name left out: the doors only grow, up to their bound, and closed
  // doors do not change).
  std::array<std::uint64_t, 3> words;
  std::memcpy(&words[0], name, 8);
  std::memcpy(&words[1], name + 8, 8);
  std::memcpy(&words[2], name + kNameSize - 8, 8);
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
      return recent.door;
    }
  }
  if (taken == nullptr) taken = &recent_names_[first];
  taken->words = words;
  taken->door = doors_->Find(NameOf(name));
  taken->used = true;
  return taken->door;
}

HistoryGatherer::OpenPeriod* HistoryGatherer::OpenFor(std::int64_t start, std::int64_t time) {
  if (current_ < open_.size() && open_[current_].start == start) return &open_[current_];
  std::size_t at = 0;
  while (at < open_.size() && open_[at].start < start) ++at;
  if (at < open_.size() && open_[at].start == start) {
    current_ = at;
    return &open_[at];
  }
  if (open_.size() >= kMostOpenPeriods) {
    // The earliest makes room, unless it is this one.
    if (at == 0) return nullptr;
    HandOver(1);
    --at;
    if (stopped_) return nullptr;
  }
  OpenPeriod period;
  period.start = start;
  period.first_time = time;
  open_.insert(open_.begin() + static_cast<std::ptrdiff_t>(at), std::move(period));
  UpdateHandOverTime();
  current_ = at;
  return &open_[at];
}

PeriodRow& HistoryGatherer::RowFor(std::size_t door, OpenPeriod& period) {
  if (door >= door_states_.size()) door_states_.resize(door + 1);
  DoorState& state = door_states_[door];
  if (state.known && state.period == period.start) return period.rows[state.row];
  auto found = period.row_of_door.find(door);
  if (found == period.row_of_door.end()) {
    PeriodRow row;
    row.door = door;
    // Whatever time the row's first record has is later: a history may
    // hold times before 1970.
    row.last_use = std::numeric_limits<std::int64_t>::min();
    period.rows.push_back(row);
    found = period.row_of_door.emplace(door, period.rows.size() - 1).first;
  }
  state = DoorState{period.start, found->second, true};
  return period.rows[state.row];
}

void HistoryGatherer::UpdateHandOverTime() {
  hand_over_at_ = std::numeric_limits<std::int64_t>::max();
  for (std::size_t at = 1; at < open_.size(); ++at) {
    const std::int64_t first = open_[at].first_time;
    const std::int64_t after = first > std::numeric_limits<std::int64_t>::max() - HistoryChecker::kClockStep
                                   ? std::numeric_limits<std::int64_t>::max()
                                   : first + HistoryChecker::kClockStep;
    hand_over_at_ = std::min(hand_over_at_, after);
  }
}

void HistoryGatherer::HandOverBefore(std::int64_t time) {
  std::size_t count = 0;
  for (std::size_t at = 1; at < open_.size(); ++at) {
    if (time - HistoryChecker::kClockStep >= open_[at].first_time) count = at;
  }
  HandOver(count);
}

void HistoryGatherer::HandOver(std::size_t count) {
  for (std::size_t at = 0; at < count && !stopped_; ++at) {
    OpenPeriod& open = open_[at];
    handed_over_ = open.start;
    if (open.rows.empty()) continue;
    // Rows in the order of the doors, which is that of their first use in
    // the report.
    std::sort(open.rows.begin(), open.rows.end(), [](const PeriodRow& a, const PeriodRow& b) { return a.door < b.door; });
    const Period period = query_.length == PeriodLength::kWhole
                              ? WholePeriod(first_day().value_or(0), last_day().value_or(0))
                              : PeriodFrom(open.start, query_.length);
    if (!consume_(period, open.rows)) stopped_ = true;
  }
  open_.erase(open_.begin(), open_.begin() + static_cast<std::ptrdiff_t>(std::min(count, open_.size())));
  current_ = 0;
  UpdateHandOverTime();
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
  Take(record.time, record.kind, record.seconds, record.name.data());
}

void HistoryGatherer::AddEncoded(const std::uint8_t* bytes) {
  Take(static_cast<std::int64_t>(GetLittleEndian<std::uint64_t>(bytes + kHistoryTimeOffset)), bytes[kHistoryKindOffset],
       GetLittleEndian<std::uint32_t>(bytes + kHistorySecondsOffset), bytes + kHistoryNameOffset);
}

void HistoryGatherer::Take(std::int64_t time, std::uint8_t kind_byte, std::uint32_t seconds, const std::uint8_t* name) {
  const auto kind = static_cast<HistoryKind>(kind_byte);
  // HistoryRecord::KnownKind(), without a call for each record.
  if (kind != HistoryKind::kIn && kind != HistoryKind::kOut && kind != HistoryKind::kReset &&
      kind != HistoryKind::kSet) {
    return;
  }
  if (stopped_) return;
  if (time < quarter_.from || time >= quarter_.to) StartQuarter(time);
  if (!quarter_.taken) return;
  if (time >= hand_over_at_) HandOverBefore(time);
  const std::int64_t day = quarter_.day;
  const std::int64_t start = quarter_.period;
  const bool late = handed_over_ && start <= *handed_over_;
  if (kind == HistoryKind::kReset || kind == HistoryKind::kSet) {
    // Only a visit of this period is closed; the door gets no row for it.
    const std::size_t door = doors_->Lookup(NameOf(name));
    if (door == HistoryDoors::kNoDoor) return;
    if (late) {
      ++left_out_.out_of_order;
      return;
    }
    const auto open = std::find_if(open_.begin(), open_.end(), [start](const OpenPeriod& p) { return p.start == start; });
    if (open == open_.end()) return;
    if (const auto row = open->row_of_door.find(door); row != open->row_of_door.end()) {
      open->rows[row->second].open = false;
    }
    return;
  }
  if (late) {
    ++left_out_.out_of_order;
    return;
  }
  OpenPeriod* period = current_ < open_.size() && open_[current_].start == start ? &open_[current_] : nullptr;
  if (period == nullptr && (period = OpenFor(start, time)) == nullptr) {
    if (!stopped_) ++left_out_.out_of_order;
    return;
  }
  const std::size_t door = DoorOf(name);
  if (door == HistoryDoors::kNoDoor) {
    ++left_out_.beyond_doors;
    return;
  }
  PeriodRow& row = door < door_states_.size() && door_states_[door].known && door_states_[door].period == start
                       ? period->rows[door_states_[door].row]
                       : RowFor(door, *period);
  if (kind == HistoryKind::kIn) {
    ++row.visits;
    row.open = true;
  } else {
    row.seconds += seconds;
    row.open = false;
  }
  row.last_use = std::max(row.last_use, time);
  if (!first_day_seen_ || day < *first_day_seen_) first_day_seen_ = day;
  if (!last_day_seen_ || day > *last_day_seen_) last_day_seen_ = day;
}

void HistoryGatherer::Finish() { HandOver(open_.size()); }

Status GatherHistory(File& history, HistoryGatherer* gatherer, std::uint64_t most_records, std::uint64_t* records) {
  *records = 0;
  std::size_t torn = 0;
  return ScanHistoryBytes(
      history,
      [&](const std::uint8_t* bytes, std::uint64_t) {
        if (*records >= most_records) return false;
        ++*records;
        gatherer->AddEncoded(bytes);
        return !gatherer->stopped();
      },
      &torn);
}

HistoryTableGatherer::HistoryTableGatherer(const HistoryQuery& query)
    : query_(query), gatherer_(query, &doors_, [this](const Period& period, const std::vector<PeriodRow>& rows) {
        periods_.push_back(period);
        for (PeriodRow row : rows) {
          row.period = periods_.size() - 1;
          rows_.push_back(row);
        }
        return true;
      }) {}

HistoryTable HistoryTableGatherer::Finish() {
  gatherer_.Finish();
  HistoryTable table;
  table.length = query_.length;
  table.doors = doors_.names();
  const std::optional<std::int64_t> first = gatherer_.first_day(), last = gatherer_.last_day();
  if (!first || !last || *first > *last) return table;
  if (query_.length == PeriodLength::kWhole) {
    table.periods.push_back(WholePeriod(*first, *last));
    table.rows = std::move(rows_);
    return table;
  }
  // Months are at least 28 days long.
  const std::int64_t shortest = query_.length == PeriodLength::kDay ? 1 : query_.length == PeriodLength::kWeek ? 7 : 28;
  if ((*last - *first) / shortest >= kMostPeriods) {
    table.periods = std::move(periods_);
    table.rows = std::move(rows_);
    return table;
  }
  const std::int64_t first_number = PeriodNumber(*first, query_.length);
  for (std::int64_t start = PeriodStart(*first, query_.length); start <= *last;
       start = NextPeriodStart(start, query_.length)) {
    table.periods.push_back(PeriodFrom(start, query_.length));
  }
  table.rows = std::move(rows_);
  for (PeriodRow& row : table.rows) {
    row.period = static_cast<std::size_t>(PeriodNumber(periods_[row.period].first_day, query_.length) - first_number);
  }
  return table;
}

void AppendHistoryHeader(LogFormat format, std::string* out) {
  switch (format) {
    case LogFormat::kTable:
      *out += "Period                  Door                      Visits    Minutes  Last use             Open\n";
      break;
    case LogFormat::kCsv:
    case LogFormat::kSpreadsheet:
      *out += "period,first_day,last_day,door,visits,minutes,seconds,last_use,open\r\n";
      break;
    case LogFormat::kJson:
      *out += '[';
      break;
  }
}

void AppendHistoryRow(LogFormat format, const Period& period, const PeriodRow& row, const std::string& door,
                      std::uint64_t* rows, std::string* out) {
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
    case LogFormat::kSpreadsheet:
      *out += period.label;
      *out += ',';
      *out += IsoDateText(period.first_day);
      *out += ',';
      *out += IsoDateText(period.last_day);
      *out += ',';
      AppendCsvField(door, out, format == LogFormat::kSpreadsheet);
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
      *out += *rows == 0 ? "\n" : ",\n";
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
  ++*rows;
}

void AppendHistoryFooter(LogFormat format, std::uint64_t rows, std::string* out) {
  if (format == LogFormat::kJson) *out += rows == 0 ? "]\n" : "\n]\n";
}

void AppendHistoryReport(LogFormat format, const HistoryTable& table, std::string* out) {
  AppendHistoryHeader(format, out);
  std::uint64_t rows = 0;
  for (const PeriodRow& row : table.rows) {
    AppendHistoryRow(format, table.periods[row.period], row, table.doors[row.door], &rows, out);
  }
  AppendHistoryFooter(format, rows, out);
}

std::vector<DoorRecord> PeriodRecords(const std::vector<PeriodRow>& rows, const std::vector<std::string>& doors) {
  std::vector<DoorRecord> records;
  records.reserve(rows.size());
  for (const PeriodRow& row : rows) {
    DoorRecord record;
    const std::string& name = doors[row.door];
    std::copy_n(name.begin(), std::min(name.size(), kMaxNameLength), record.name.begin());
    record.times_accessed = static_cast<std::uint16_t>(std::min<std::uint64_t>(row.visits, 0xFFFFu));
    record.total_seconds = static_cast<std::uint32_t>(std::min<std::uint64_t>(row.seconds, 0xFFFFFFFFu));
    const LocalDate date = LocalDateAt(row.last_use);
    record.SetLastUsed(DateText(date.year, date.month, date.day));
    records.push_back(record);
  }
  return records;
}

std::vector<DoorRecord> PeriodRecords(const HistoryTable& table, std::size_t period) {
  std::vector<PeriodRow> rows;
  for (const PeriodRow& row : table.rows) {
    if (row.period == period) rows.push_back(row);
  }
  return PeriodRecords(rows, table.doors);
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
