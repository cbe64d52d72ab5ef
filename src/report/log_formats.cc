#include "report/log_formats.h"


namespace zeb {
namespace {

void AppendTableRow(const LogEntry& entry, std::string* out) {
  const DoorRecord& r = entry.record;
  AppendNumber(entry.record_number, out, 6);
  *out += "  ";
  AppendPadded(r.NameText(), 22, out);
  *out += ' ';
  AppendNumber(r.times_accessed, out, 8);
  *out += ' ';
  AppendNumber(r.total_seconds, out, 10);
  *out += ' ';
  AppendNumber(WholeAverageMinutes(r), out, 8);
  *out += "  ";
  AppendPadded(r.LastUsedText(), 9, out);
  if (r.start_time == 0) {
    *out += "  -\n";
  } else {
    *out += "  ";
    AppendUtcTime(r.start_time, out);
    *out += '\n';
  }
}

void AppendCsvRow(const LogEntry& entry, bool for_spreadsheet, std::string* out) {
  const DoorRecord& r = entry.record;
  AppendNumber(entry.record_number, out);
  *out += ',';
  AppendCsvField(r.NameText(), out, for_spreadsheet);
  for (const std::int64_t figure : {std::int64_t{r.start_time}, std::int64_t{r.times_accessed},
                                    std::int64_t{EffectiveAccesses(r)}, std::int64_t{r.total_seconds},
                                    std::int64_t{WholeAverageMinutes(r)}}) {
    *out += ',';
    AppendNumber(figure, out);
  }
  *out += ',';
  AppendCsvField(r.LastUsedText(), out, for_spreadsheet);
  *out += "\r\n";
}

// The first record of the log opens the array; every later one follows a
// comma.
void AppendJsonObject(const LogEntry& entry, std::string* out) {
  const DoorRecord& r = entry.record;
  *out += entry.record_number == 0 ? "\n" : ",\n";
  *out += "  {\"record\": ";
  AppendNumber(entry.record_number, out);
  *out += ", \"name\": ";
  AppendJsonString(r.NameText(), out);
  *out += ", \"start_time\": ";
  AppendNumber(r.start_time, out);
  *out += ", \"times_accessed\": ";
  AppendNumber(r.times_accessed, out);
  *out += ", \"effective_accesses\": ";
  AppendNumber(EffectiveAccesses(r), out);
  *out += ", \"total_seconds\": ";
  AppendNumber(r.total_seconds, out);
  *out += ", \"average_minutes\": ";
  AppendNumber(WholeAverageMinutes(r), out);
  *out += ", \"last_used\": ";
  AppendJsonString(r.LastUsedText(), out);
  *out += entry.size < kRecordSize ? ", \"torn\": true}" : ", \"torn\": false}";
}

}  // namespace

std::string_view LogHeader(LogFormat format) {
  switch (format) {
    case LogFormat::kTable:
      return "Record  Door                   Accesses    Seconds  Avg min  Last used  Visit open since (UTC)\n";
    case LogFormat::kCsv:
    case LogFormat::kSpreadsheet:
      return "record,name,start_time,times_accessed,effective_accesses,total_seconds,average_minutes,last_used\r\n";
    case LogFormat::kJson:
      return "[";
  }
  return "";
}

void AppendLogEntry(LogFormat format, const LogEntry& entry, std::string* out) {
  switch (format) {
    case LogFormat::kTable:
      return AppendTableRow(entry, out);
    case LogFormat::kCsv:
    case LogFormat::kSpreadsheet:
      return AppendCsvRow(entry, format == LogFormat::kSpreadsheet, out);
    case LogFormat::kJson:
      return AppendJsonObject(entry, out);
  }
}

std::string_view LogFooter(LogFormat format, std::uint64_t records) {
  if (format != LogFormat::kJson) return "";
  return records == 0 ? "]\n" : "\n]\n";
}

}  // namespace zeb
