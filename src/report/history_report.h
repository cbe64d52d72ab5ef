// zeb-log's view of the usage history: the file read record by record, the
// records gathered into periods and doors, and the text of the reports.
#ifndef ZEB_REPORT_HISTORY_REPORT_H_
#define ZEB_REPORT_HISTORY_REPORT_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/status.h"
#include "doorlog/history_record.h"
#include "platform/file.h"
#include "report/history_table.h"
#include "report/log_formats.h"
#include "report/periods.h"

namespace zeb {

// Reads `history` from its start, 1024 records at a time, and calls
// visit(record, number) for each whole record in order until it returns
// false; *torn_bytes gets the length of a torn last record (a run killed in
// its append), which no reader takes for a record. A read that fails ends
// the scan with its error.
template <typename Visit>
Status ScanHistory(File& history, Visit&& visit, std::size_t* torn_bytes) {
  constexpr std::size_t kBlockSize = 1024 * kHistoryRecordSize;
  const std::unique_ptr<std::uint8_t[]> block(new std::uint8_t[kBlockSize]);
  *torn_bytes = 0;
  std::uint64_t number = 0;
  for (std::uint64_t offset = 0;; offset += kBlockSize) {
    std::size_t got = 0;
    if (Status read = history.ReadAt(offset, block.get(), kBlockSize, &got); !read.ok()) return read;
    const std::size_t whole = got - got % kHistoryRecordSize;
    for (std::size_t at = 0; at < whole; at += kHistoryRecordSize) {
      if (!visit(DecodeHistoryRecord(block.get() + at), number++)) return Status::Ok();
    }
    if (got < kBlockSize) {
      *torn_bytes = got - whole;
      return Status::Ok();
    }
  }
}

// Which records a report takes, and how it divides them.
struct HistoryQuery {
  std::optional<std::int64_t> first_day;  // local days (periods.h), inclusive
  std::optional<std::int64_t> last_day;
  PeriodLength length = PeriodLength::kWhole;
};

// Gathers the records of a history, added in the file's order, into the
// periods and doors of a query. Its memory grows with the doors and the
// periods that have records, not with the history's length. A visit's
// minutes belong to the period of its OUT, its visit to that of its IN; a
// RESET or SET after an IN closes that visit, as it does in the log.
class HistoryGatherer {
 public:
  explicit HistoryGatherer(const HistoryQuery& query) : query_(query) {}
  void Add(const HistoryRecord& record);
  HistoryTable Finish();

  // The most periods Finish() lists with those that hold no record; a
  // longer span lists only the periods with records.
  static constexpr std::int64_t kMostPeriods = 100000;

 private:
  struct DoorState {
    std::size_t index = 0;
    std::optional<std::int64_t> period;  // the period of its last row
    std::size_t row = 0;                 // that row, in rows_
  };
  // A name's 22 bytes as three words (the last two overlap), and the door
  // they were last found to be.
  struct RecentName {
    std::array<std::uint64_t, 3> words{};
    std::size_t door = 0;
    bool used = false;
  };
  static constexpr int kRecentNameBits = 10;
  // What the records of one quarter hour share, as LocalDays gives each
  // quarter hour one day: that day, whether the query takes it, and the
  // start of its period.
  struct Quarter {
    std::int64_t from = 0, to = 0;  // its seconds, [from, to); none at first
    std::int64_t day = 0;
    std::int64_t period = 0;
    bool taken = false;
  };
  void StartQuarter(std::int64_t seconds);

  PeriodRow* RowFor(DoorState& door, std::int64_t period_start);
  DoorState& DoorOf(const HistoryRecord& record);
  std::size_t DoorIndexOf(const HistoryRecord& record);

  HistoryQuery query_;
  LocalDays local_days_;
  Quarter quarter_;
  // The door of each of the last names seen, by a hash of their bytes: most
  // records find their door here, without a string built or hashed.
  std::array<RecentName, std::size_t{1} << kRecentNameBits> recent_names_{};
  std::vector<std::string> doors_;
  std::string stored_name_;  // the name looked up, kept to reuse its memory
  std::unordered_map<std::string, std::size_t> door_by_stored_name_;
  std::unordered_map<std::string, std::size_t> door_by_key_;
  std::vector<DoorState> door_states_;
  std::vector<std::pair<std::int64_t, PeriodRow>> rows_;  // period start, row (its period index not yet set)
  std::map<std::pair<std::int64_t, std::size_t>, std::size_t> row_by_period_;
  std::optional<std::int64_t> first_day_seen_, last_day_seen_;
};

// The report of a gathered table in one of zeb-log's formats.
void AppendHistoryReport(LogFormat format, const HistoryTable& table, std::string* out);

// The doors of one period as log records, as a log holding the period's
// figures would hold them: the visits as times_accessed and the minutes'
// seconds as total_seconds (each held at the most its field can hold), the
// last use's local date as last_used, no visit open. In the order of
// `table.doors`, doors without a row left out.
std::vector<DoorRecord> PeriodRecords(const HistoryTable& table, std::size_t period);

// Damage that readers of the history work around but a sysop should know
// of: a torn last record, a kind no run writes, a name without its NUL, a
// time more than kClockStep before the latest time of the records before it
// (the clock set back, or a node whose clock is behind).
class HistoryChecker {
 public:
  static constexpr std::int64_t kClockStep = 120;
  static constexpr std::uint64_t kShownPerKind = 100;
  std::size_t Add(const HistoryRecord& record, std::uint64_t number, std::string* out);
  std::size_t Finish(std::size_t torn_bytes, std::uint64_t records, std::string* out) const;

 private:
  enum Kind { kUnknownKind, kNoNul, kBackwards, kKinds };
  std::uint64_t found_[kKinds] = {};
  std::optional<std::int64_t> latest_;
};

}  // namespace zeb

#endif  // ZEB_REPORT_HISTORY_REPORT_H_
