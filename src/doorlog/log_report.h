// Reading a whole log for people and programs: the records with their
// derived figures, and the damage a log can show.
#ifndef ZEB_DOORLOG_LOG_REPORT_H_
#define ZEB_DOORLOG_LOG_REPORT_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "doorlog/door_record.h"

namespace zeb {

struct LogEntry {
  std::uint64_t record_number = 0;
  std::size_t size = kRecordSize;  // fewer for a torn last record
  DoorRecord record;
};

// Splits the log's bytes into its records; a torn last one is kept, read as
// completed with zero bytes.
std::vector<LogEntry> SplitLog(std::string_view log_bytes);

// Code page 437 text as UTF-8. Bytes below 128 are ASCII (control bytes stay
// control characters); the others map one to one, so the text converts back.
std::string Cp437ToUtf8(std::string_view text);

// UTF-8 text that is safe to show on a terminal: each control character
// (0x00 to 0x1F and 0x7F) becomes \xHH with two lower-case hex digits and a
// backslash becomes \\, so the original text can always be read back.
std::string EscapeControls(std::string_view utf8);

// A table for people, one line per record; names and dates as EscapeControls
// shows them.
std::string FormatTable(const std::vector<LogEntry>& entries);
// RFC 4180 CSV with a header line; names and dates as EscapeControls shows
// them.
std::string FormatCsv(const std::vector<LogEntry>& entries);
// A JSON array with one object per record holding every field.
std::string FormatJson(const std::vector<LogEntry>& entries);

// Damage that readers of the log work around but a sysop should know of: a
// torn last record, a name without its NUL, a name that an earlier record
// already answers to, a visit open for more than a day at `now`. Names in
// the texts are shown as EscapeControls shows them.
std::vector<std::string> CheckLog(const std::vector<LogEntry>& entries, std::int64_t now);

}  // namespace zeb

#endif  // ZEB_DOORLOG_LOG_REPORT_H_
