// zeb-log's view of the usage history: the file read record by record, the
// records gathered into periods and doors, and the text of the reports.
#ifndef ZEB_REPORT_HISTORY_REPORT_H_
#define ZEB_REPORT_HISTORY_REPORT_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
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
// visit(bytes, number) with the kHistoryRecordSize bytes of each whole
// record in order until it returns false; *torn_bytes gets the length of a
// torn last record (a run killed in its append), which no reader takes for
// a record. A read that fails ends the scan with its error.
template <typename Visit>
Status ScanHistoryBytes(File& history, Visit&& visit, std::size_t* torn_bytes) {
  constexpr std::size_t kBlockSize = 1024 * kHistoryRecordSize;
  const std::unique_ptr<std::uint8_t[]> block(new std::uint8_t[kBlockSize]);
  *torn_bytes = 0;
  std::uint64_t number = 0;
  for (std::uint64_t offset = 0;; offset += kBlockSize) {
    std::size_t got = 0;
    if (Status read = history.ReadAt(offset, block.get(), kBlockSize, &got); !read.ok()) return read;
    const std::size_t whole = got - got % kHistoryRecordSize;
    for (std::size_t at = 0; at < whole; at += kHistoryRecordSize) {
      if (!visit(static_cast<const std::uint8_t*>(block.get() + at), number++)) return Status::Ok();
    }
    if (got < kBlockSize) {
      *torn_bytes = got - whole;
      return Status::Ok();
    }
  }
}

// ScanHistoryBytes with each record decoded: visit(record, number).
template <typename Visit>
Status ScanHistory(File& history, Visit&& visit, std::size_t* torn_bytes) {
  return ScanHistoryBytes(
      history,
      [&visit](const std::uint8_t* bytes, std::uint64_t number) { return visit(DecodeHistoryRecord(bytes), number); },
      torn_bytes);
}

// Which records a report takes, and how it divides them.
struct HistoryQuery {
  std::optional<std::int64_t> first_day;  // local days (periods.h), inclusive
  std::optional<std::int64_t> last_day;
  PeriodLength length = PeriodLength::kWhole;
};

// The doors of a report, in the order of their first IN or OUT in it, each
// named with the spelling of that first record. A name answers to a door by
// its first kMaxNameLength bytes, ASCII letters in either case, as in the
// log.
class HistoryDoors {
 public:
  // The most doors a report tells apart. A board has tens of doors, the
  // largest some hundreds; a history of more was damaged or planted. Each
  // door costs memory (its name, and its figures in each period still
  // open), so the doors, unlike the records, must have a bound: 10,000 is
  // far beyond any board and keeps a report within a few MiB.
  static constexpr std::size_t kMostDoors = 10000;
  static constexpr std::size_t kNoDoor = static_cast<std::size_t>(-1);

  // The door `stored_name` answers to. A name that answers to none becomes
  // a new door while there is room and the doors are not closed; otherwise
  // it gets kNoDoor.
  std::size_t Find(std::string_view stored_name);
  // The door `stored_name` answers to, or kNoDoor; never a new one.
  std::size_t Lookup(std::string_view stored_name);
  // From now on no door is added: a second reading of a history keeps the
  // doors of the first, and their order.
  void Close() { closed_ = true; }
  const std::vector<std::string>& names() const { return names_; }

 private:
  std::vector<std::string> names_;
  std::unordered_map<std::string, std::size_t> door_by_key_;
  std::string key_;  // the key looked up, kept to reuse its memory
  bool closed_ = false;
};

// The records a gathering left out, each kind counted.
struct HistoryLeftOut {
  std::uint64_t beyond_doors = 0;  // of doors beyond HistoryDoors::kMostDoors
  std::uint64_t out_of_order = 0;  // come after their period was handed over
  bool any() const { return beyond_doors != 0 || out_of_order != 0; }
};

// Takes each period of a gathering once it is over: the period and its
// doors' rows, in the order of the doors (PeriodRow::period is 0; the door
// is an index into the gathering's HistoryDoors). Returns false to stop the
// gathering.
using PeriodConsumer = std::function<bool(const Period& period, const std::vector<PeriodRow>& rows)>;

// Gathers the records of a history, added in the file's order, into the
// periods and doors of a query, and hands each period over as soon as no
// later record can belong to it. Its memory has a bound, whatever the
// history: HistoryDoors::kMostDoors doors, each with a row in at most
// kMostOpenPeriods periods. A visit's minutes belong to the period of its
// OUT, its visit to that of its IN; a RESET or SET after an IN closes that
// visit, as it does in the log.
//
// The records come in time order, give or take HistoryChecker::kClockStep
// (nodes' clocks differ). A period is over once a record comes that is at
// least kClockStep later than the first record of a later period: every
// record of the period is then more than kClockStep behind it, as local
// days follow one another in time. A record that comes for a period already
// handed over is left out and counted, as are the records of doors beyond
// the bound. Periods without a record are never handed over.
class HistoryGatherer {
 public:
  // The doors are found in (and, unless closed, added to) *doors, which
  // outlives the gatherer.
  HistoryGatherer(const HistoryQuery& query, HistoryDoors* doors, PeriodConsumer consume);
  void Add(const HistoryRecord& record);
  // The same of a record's kHistoryRecordSize bytes as the file holds them.
  void AddEncoded(const std::uint8_t* bytes);
  // Hands over the periods still open. A kWhole period runs from the first
  // day to the last.
  void Finish();
  // Whether the consumer stopped the gathering: what is added is then lost.
  bool stopped() const { return stopped_; }
  const HistoryLeftOut& left_out() const { return left_out_; }
  // The days of the report: those asked for, or else those of the first
  // and the last IN or OUT taken.
  std::optional<std::int64_t> first_day() const { return query_.first_day ? query_.first_day : first_day_seen_; }
  std::optional<std::int64_t> last_day() const { return query_.last_day ? query_.last_day : last_day_seen_; }

  // The most periods open at once. A history in time order keeps two or
  // three open; more come only of records far out of order, and then the
  // earliest is handed over to make room.
  static constexpr std::size_t kMostOpenPeriods = 16;

 private:
  struct OpenPeriod {
    std::int64_t start = 0;       // its first day (0 for kWhole)
    std::int64_t first_time = 0;  // of its first IN or OUT
    std::vector<PeriodRow> rows;  // in the order of their first record
    std::unordered_map<std::size_t, std::size_t> row_of_door;
  };
  struct DoorState {
    std::int64_t period = 0;  // the period of its last row, an open one
    std::size_t row = 0;      // that row, in its period's rows
    bool known = false;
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
  void Take(std::int64_t time, std::uint8_t kind, std::uint32_t seconds, const std::uint8_t* name);
  void StartQuarter(std::int64_t seconds);
  // The door of a record's kNameSize bytes of name.
  std::size_t DoorOf(const std::uint8_t* name);
  // The open period starting on `start`, opened for a record at `time`
  // where it is not open; nullptr where there is no room for it.
  OpenPeriod* OpenFor(std::int64_t start, std::int64_t time);
  PeriodRow& RowFor(std::size_t door, OpenPeriod& period);
  // Hands over the first `count` open periods.
  void HandOver(std::size_t count);
  void HandOverBefore(std::int64_t time);
  void UpdateHandOverTime();

  HistoryQuery query_;
  HistoryDoors* doors_;
  PeriodConsumer consume_;
  LocalDays local_days_;
  Quarter quarter_;
  // The door of each of the last names seen, by a hash of their bytes: most
  // records find their door here, without a string built or hashed.
  std::array<RecentName, std::size_t{1} << kRecentNameBits> recent_names_{};
  std::vector<DoorState> door_states_;
  std::vector<OpenPeriod> open_;  // by start
  std::size_t current_ = 0;       // the open period of the last record, in open_
  // The time from which a record closes a period: the earliest of the open
  // periods after the first, at kClockStep after its first record.
  std::int64_t hand_over_at_ = std::numeric_limits<std::int64_t>::max();
  std::optional<std::int64_t> handed_over_;  // the start of the last period handed over
  std::optional<std::int64_t> first_day_seen_, last_day_seen_;
  HistoryLeftOut left_out_;
  bool stopped_ = false;
};

// Reads `history` from its start into `gatherer`, at most `most_records`
// records, until the gatherer is stopped; *records gets the records added
// (those before a read that failed, when one did). A torn last record is
// none. The gatherer is not finished.
Status GatherHistory(File& history, HistoryGatherer* gatherer, std::uint64_t most_records, std::uint64_t* records);
inline constexpr std::uint64_t kWholeHistory = std::numeric_limits<std::uint64_t>::max();

// A gathering held whole, as a table: for a history small enough to hold,
// such as a test's. Every period from the first day to the last is listed,
// those without a row included, unless there would be kMostPeriods or more:
// then only those with rows.
class HistoryTableGatherer {
 public:
  explicit HistoryTableGatherer(const HistoryQuery& query);
  void Add(const HistoryRecord& record) { gatherer_.Add(record); }
  HistoryTable Finish();
  const HistoryLeftOut& left_out() const { return gatherer_.left_out(); }

  static constexpr std::int64_t kMostPeriods = 100000;

 private:
  HistoryQuery query_;
  HistoryDoors doors_;
  std::vector<Period> periods_;  // those handed over
  std::vector<PeriodRow> rows_;  // their rows, each with its index in periods_
  HistoryGatherer gatherer_;
};

// The report of a history in one of zeb-log's formats, in pieces: the
// header, each row in turn, its period's and its door's (*rows counts the
// rows appended so far), then the footer.
void AppendHistoryHeader(LogFormat format, std::string* out);
void AppendHistoryRow(LogFormat format, const Period& period, const PeriodRow& row, const std::string& door,
                      std::uint64_t* rows, std::string* out);
void AppendHistoryFooter(LogFormat format, std::uint64_t rows, std::string* out);
// The whole report of a gathered table.
void AppendHistoryReport(LogFormat format, const HistoryTable& table, std::string* out);

// The rows of one period as log records, as a log holding the period's
// figures would hold them: the visits as times_accessed and the minutes'
// seconds as total_seconds (each held at the most its field can hold), the
// last use's local date as last_used, no visit open. In the order of the
// rows; `doors` names them.
std::vector<DoorRecord> PeriodRecords(const std::vector<PeriodRow>& rows, const std::vector<std::string>& doors);
// The same of period `period` of a table, in the order of `table.doors`,
// doors without a row left out.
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
