// zeb-log's view of the log: each record with its place, read one at a time,
// and the text its fields are shown as. Nothing here holds more than one
// record, so a report of any log takes the same memory.
#ifndef ZEB_REPORT_LOG_ENTRY_H_
#define ZEB_REPORT_LOG_ENTRY_H_

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "base/status.h"
#include "doorlog/door_log.h"
#include "doorlog/door_record.h"
#include "platform/file.h"

namespace zeb {

struct LogEntry {
  std::uint64_t record_number = 0;
  std::size_t size = kRecordSize;  // fewer for a torn last record
  DoorRecord record;
};

// Reads `log` as ScanLogBlocks does and calls visit(entry) for each record
// in order until it returns false. A torn last record (the log's length is
// not a multiple of kRecordSize) comes with the bytes it has, read as
// DecodeRecords reads it (and as zeb's own scans do). A read that fails ends
// the scan with its error, after the records of the blocks before it. Each
// decoded record is moved into its entry, not copied.
template <typename Visit>
Status ScanLogEntries(File& log, Visit&& visit) {
  return ScanLogBlocks(log, [&visit](const std::uint8_t* bytes, std::size_t size, std::uint64_t offset) {
    bool more = true;
    DecodeRecords(bytes, size, [&](DoorRecord&& record, std::size_t at, std::size_t record_size) {
      const LogEntry entry{(offset + at) / kRecordSize, record_size, std::move(record)};
      more = visit(entry);
      return more;
    });
    return more;
  });
}

// Appends a name or date of a record, code page 437, as the table, the CSV
// and the check show it: converted to UTF-8, then as EscapeControls shows
// it, without a copy of the text on the way.
void AppendShown(std::string_view cp437, std::string* out);

// Appends a name or date, code page 437, as a JSON string of UTF-8.
void AppendJsonString(std::string_view cp437, std::string* out);

// Appends a name or date, code page 437, as a CSV field of its shown text.
// For a spreadsheet (`for_spreadsheet`), shown text that begins with a
// character a spreadsheet takes for the start of a formula (= + - @) gets
// an apostrophe before it, which the spreadsheet shows as text and hides.
void AppendCsvField(std::string_view cp437, std::string* out, bool for_spreadsheet = false);

// Appends the shown text of a name or date, padded to `width` characters
// (not bytes: a converted name may hold multibyte characters). Longer text
// is kept whole.
void AppendPadded(std::string_view cp437, std::size_t width, std::string* out);

// Appends the moment a record's start_time stands for, in UTC, as
// "YYYY-MM-DD HH:MM:SS" ("?" where the system cannot tell it).
void AppendUtcTime(std::int32_t start_time, std::string* out);

// Appends `value` in decimal, right-aligned in `width` columns as printf's
// "%*d" does. Every record takes a few of these, so they skip printf.
template <typename Integer>
void AppendNumber(Integer value, std::string* out, std::size_t width = 0) {
  char digits[24];
  const std::size_t length = static_cast<std::size_t>(std::to_chars(digits, digits + sizeof digits, value).ptr - digits);
  if (length < width) out->append(width - length, ' ');
  out->append(digits, length);
}

}  // namespace zeb

#endif  // ZEB_REPORT_LOG_ENTRY_H_
