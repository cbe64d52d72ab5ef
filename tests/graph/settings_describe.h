// Settings the graph's tests share, and settings and bytes spelt out for
// failure messages.
#ifndef ZEB_TESTS_GRAPH_SETTINGS_DESCRIBE_H_
#define ZEB_TESTS_GRAPH_SETTINGS_DESCRIBE_H_

#include <sstream>
#include <string>

#include "graph/display_settings.h"

namespace zeb {

// `settings` with the colours of a typical board's file: white heading,
// cyan names, yellow accesses, green dates, red minutes, each colour line
// read as 7 bytes where its length counts.
inline DisplaySettings WithTypicalColors(DisplaySettings settings) {
  settings.heading_color = "\x1B[1;37m";
  settings.heading_len = 7;
  settings.name_color = "\x1B[1;36m";
  settings.accesses_color = "\x1B[1;33m";
  settings.accesses_len = 7;
  settings.last_used_color = "\x1B[0;32m";
  settings.minutes_color = "\x1B[1;31m";
  settings.minutes_len = 7;
  settings.closing_color = "\x1B[0m";
  return settings;
}

// Bytes with control and non-ASCII bytes as \x escapes.
inline std::string Escaped(const std::string& text) {
  std::ostringstream out;
  for (const char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u >= 0x7F) {
      out << "\\x" << std::hex << static_cast<int>(u) << std::dec;
    } else {
      out << c;
    }
  }
  return out.str();
}

// Every field, so that a mismatch shows where; a very long graph file name
// shows its first 40 bytes and its length.
inline std::string Describe(const DisplaySettings& s) {
  std::ostringstream out;
  out << "graph_file=" << Escaped(s.graph_file.substr(0, 40));
  if (s.graph_file.size() > 40) out << "...(" << s.graph_file.size() << ")";
  out << " max_rows=" << s.max_rows << " rank_mode=" << Escaped(std::string(1, s.rank_mode))
      << " terminator=" << Escaped(std::string(1, s.terminator))
      << " escape_marker=" << Escaped(std::string(1, s.escape_marker)) << " heading=" << Escaped(s.heading_color)
      << "/" << s.heading_len << " name=" << Escaped(s.name_color) << " accesses=" << Escaped(s.accesses_color)
      << "/" << s.accesses_len << " last_used=" << Escaped(s.last_used_color)
      << " minutes=" << Escaped(s.minutes_color) << "/" << s.minutes_len << " closing=" << Escaped(s.closing_color);
  return out.str();
}

}  // namespace zeb

#endif  // ZEB_TESTS_GRAPH_SETTINGS_DESCRIBE_H_
