// The formats zeb-log prints the log in, record by record.
#ifndef ZEB_REPORT_LOG_FORMATS_H_
#define ZEB_REPORT_LOG_FORMATS_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "report/log_entry.h"

namespace zeb {

// Each format is the header, then every record's text in the log's order,
// then the footer.
//   kTable: for people, one line per record.
//   kCsv: RFC 4180 CSV with a header line, for programs.
//   kSpreadsheet: the same CSV for a spreadsheet: a name or date that a
//     spreadsheet would take for a formula (it begins with = + - or @)
//     begins with an apostrophe, which makes it text.
//   kJson: a JSON array with one object per record holding every field.
// The table and the CSV show names and dates as EscapeControls does; JSON
// has escapes of its own.
enum class LogFormat { kTable, kCsv, kSpreadsheet, kJson };

std::string_view LogHeader(LogFormat format);
// Appends the text of `entry` to *out.
void AppendLogEntry(LogFormat format, const LogEntry& entry, std::string* out);
// The text after the last record, for a log of `records` records.
std::string_view LogFooter(LogFormat format, std::uint64_t records);

}  // namespace zeb

#endif  // ZEB_REPORT_LOG_FORMATS_H_
