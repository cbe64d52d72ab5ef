#include "doorlog/log_report.h"

#include <algorithm>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <unordered_map>

namespace zeb {
namespace {

// Unicode code points of code page 437's bytes 0x80 to 0xFF.
constexpr std::uint16_t kCp437High[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE,
    0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6,
    0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA,
    0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502,
    0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514,
    0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550,
    0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C,
    0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320,
    0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

constexpr std::int64_t kLongVisitSeconds = 24 * 60 * 60;

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));

std::string Format(const char* format, ...) {
  char text[256];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  return text;
}

std::uint32_t AverageMinutes(const DoorRecord& record) {
  return record.total_seconds / EffectiveAccesses(record) / 60u;
}

std::string UtcTime(std::int64_t seconds) {
  const std::time_t t = static_cast<std::time_t>(seconds);
  const std::tm* parts = std::gmtime(&t);
  if (parts == nullptr) return "?";
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", parts);
  return text;
}

std::string JsonString(std::string_view utf8) {
  std::string out = "\"";
  for (const char c : utf8) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte < 0x20 || byte == 0x7F) {
      out += Format("\\u%04x", byte);
    } else {
      out += c;
    }
  }
  return out + "\"";
}

std::string CsvField(std::string_view utf8) {
  if (utf8.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(utf8);
  std::string out = "\"";
  for (const char c : utf8) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

// Pads by characters, not bytes: a converted name may hold multibyte
// characters. Longer text is kept whole.
std::string PadToColumns(std::string utf8, std::size_t width) {
  std::size_t columns = 0;
  for (const char c : utf8) columns += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  if (columns < width) utf8.append(width - columns, ' ');
  return utf8;
}

// Two records answer to the same door names exactly when these agree: the
// name up to its NUL, at most 20 bytes, with ASCII letters in one case.
std::string MatchKey(const DoorRecord& record) {
  std::string key(record.NameText().substr(0, kMaxNameLength));
  for (char& c : key) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return key;
}

}  // namespace

std::string EscapeControls(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  for (const char c : utf8) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '\\') {
      out += "\\\\";
    } else if (byte < 0x20 || byte == 0x7F) {
      out += Format("\\x%02x", byte);
    } else {
      out += c;
    }
  }
  return out;
}

std::vector<LogEntry> SplitLog(std::string_view log_bytes) {
  std::vector<LogEntry> entries;
  for (std::size_t at = 0; at < log_bytes.size(); at += kRecordSize) {
    LogEntry entry;
    entry.record_number = at / kRecordSize;
    entry.size = std::min(kRecordSize, log_bytes.size() - at);
    entry.record = DecodeRecord(reinterpret_cast<const std::uint8_t*>(log_bytes.data()) + at, entry.size);
    entries.push_back(entry);
  }
  return entries;
}

std::string Cp437ToUtf8(std::string_view text) {
  std::string out;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    const std::uint32_t code = byte < 0x80 ? byte : kCp437High[byte - 0x80];
    if (code < 0x80) {
      out += static_cast<char>(code);
    } else if (code < 0x800) {
      out += static_cast<char>(0xC0 | (code >> 6));
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
      out += static_cast<char>(0xE0 | (code >> 12));
      out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    }
  }
  return out;
}

std::string FormatTable(const std::vector<LogEntry>& entries) {
  std::string out = Format("%6s  %-22s %8s %10s %8s  %-9s  %s\n", "Record", "Door", "Accesses", "Seconds",
                           "Avg min", "Last used", "Visit open since (UTC)");
  for (const LogEntry& entry : entries) {
    const DoorRecord& r = entry.record;
    out += Format("%6" PRIu64 "  ", entry.record_number) +
           PadToColumns(EscapeControls(Cp437ToUtf8(r.NameText())), 22) +
           Format(" %8u %10" PRIu32 " %8" PRIu32 "  ", static_cast<unsigned>(r.times_accessed), r.total_seconds,
                  AverageMinutes(r)) +
           PadToColumns(EscapeControls(Cp437ToUtf8(r.LastUsedText())), 9) +
           Format("  %s\n", r.start_time == 0 ? "-" : UtcTime(r.start_time).c_str());
  }
  return out;
}

std::string FormatCsv(const std::vector<LogEntry>& entries) {
  std::string out =
      "record,name,start_time,times_accessed,effective_accesses,total_seconds,average_minutes,last_used\r\n";
  for (const LogEntry& entry : entries) {
    const DoorRecord& r = entry.record;
    out += Format("%" PRIu64 ",", entry.record_number) + CsvField(EscapeControls(Cp437ToUtf8(r.NameText()))) +
           Format(",%" PRId32 ",%u,%" PRIu32 ",%" PRIu32 ",%" PRIu32 ",", r.start_time,
                  static_cast<unsigned>(r.times_accessed), EffectiveAccesses(r), r.total_seconds,
                  AverageMinutes(r)) +
           CsvField(EscapeControls(Cp437ToUtf8(r.LastUsedText()))) + "\r\n";
  }
  return out;
}

std::string FormatJson(const std::vector<LogEntry>& entries) {
  std::string out = "[";
  for (const LogEntry& entry : entries) {
    const DoorRecord& r = entry.record;
    out += entry.record_number == 0 ? "\n" : ",\n";
    out += Format("  {\"record\": %" PRIu64 ", \"name\": ", entry.record_number) +
           JsonString(Cp437ToUtf8(r.NameText())) +
           Format(", \"start_time\": %" PRId32 ", \"times_accessed\": %u, \"effective_accesses\": %" PRIu32
                  ", \"total_seconds\": %" PRIu32 ", \"average_minutes\": %" PRIu32 ", \"last_used\": ",
                  r.start_time, static_cast<unsigned>(r.times_accessed), EffectiveAccesses(r), r.total_seconds,
                  AverageMinutes(r)) +
           JsonString(Cp437ToUtf8(r.LastUsedText())) + Format(", \"torn\": %s}", entry.size < kRecordSize ? "true" : "false");
  }
  return out + (entries.empty() ? "]\n" : "\n]\n");
}

std::vector<std::string> CheckLog(const std::vector<LogEntry>& entries, std::int64_t now) {
  std::vector<std::string> problems;
  std::unordered_map<std::string, std::uint64_t> first_with_name;
  for (const LogEntry& entry : entries) {
    const DoorRecord& r = entry.record;
    const std::string where =
        Format("record %" PRIu64 " (", entry.record_number) + EscapeControls(Cp437ToUtf8(r.NameText())) + ")";
    if (entry.size < kRecordSize) {
      problems.push_back(where + Format(": torn, only %u of %u bytes", static_cast<unsigned>(entry.size),
                                        static_cast<unsigned>(kRecordSize)));
    }
    if (std::memchr(r.name.data(), 0, kMaxNameLength + 1) == nullptr) {
      problems.push_back(where + ": the name has no NUL within its first 21 bytes");
    }
    const auto [first, inserted] = first_with_name.emplace(MatchKey(r), entry.record_number);
    if (!inserted) {
      problems.push_back(where + Format(": record %" PRIu64 " already has this name, so this one is never updated",
                                        first->second));
    }
    if (r.start_time != 0) {
      const auto open = static_cast<std::int32_t>(static_cast<std::uint32_t>(now) -
                                                  static_cast<std::uint32_t>(r.start_time));
      if (open > kLongVisitSeconds) {
        problems.push_back(where + Format(": a visit has been open since %s UTC, %" PRId32 " days",
                                          UtcTime(r.start_time).c_str(), open / static_cast<std::int32_t>(kLongVisitSeconds)));
      }
    }
  }
  return problems;
}

}  // namespace zeb
