// The display settings file: one value per line, in a fixed order, no keys.
//
//   line  field          read as
//   ----  -------------  ------------------------------------------------
//      1  graph_file     first white-space-delimited word of the file
//      2  max_rows       decimal number, low 16 bits, signed
//      3  rank_mode      first character, ASCII upper-cased; M = by time
//      4  terminator     first character: ends each colour string below
//      5  escape_marker  first character: stands for ESC in colour strings
//      6  heading_color  colour string, length kept as heading_len
//      7  name_color     colour string
//      8  accesses_color colour string, length kept as accesses_len
//      9  last_used_color colour string
//     10  minutes_color  colour string, length kept as minutes_len
//     11  closing_color  colour string
//
// The file is read as a C text-mode stream: every CR is dropped wherever it
// stands and a Ctrl-Z ends the data. After the first word, the rest of line 1
// and then lines 2 to 11 are each taken by one line read into a single
// 80-byte buffer that is never cleared. A read takes bytes up to and
// including the next LF but at most 79, then stores a NUL; so a longer line
// spills into the next read and shifts every later value by one line.
//
// A colour string is scanned from the buffer's first byte for at most 19
// positions, past the line's end if need be: a byte equal to escape_marker is
// turned into ESC in the buffer itself (later scans see the ESC), copied, and
// the scan stops at the first copied byte equal to terminator. The recorded
// length is the terminator's position, or 19 when there is none; the text
// written to the graph is the copied bytes up to their first NUL. A line
// without terminator therefore keeps its LF, and its length may count bytes
// that earlier, longer lines left in the buffer.
//
// Once a read finds no data, every value not read yet keeps its empty
// default: no rows, ranking by accesses, LF as terminator and escape marker,
// empty colour strings of length 0.
#ifndef ZEB_GRAPH_DISPLAY_SETTINGS_H_
#define ZEB_GRAPH_DISPLAY_SETTINGS_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zeb {

// The longest colour string, and so the most bytes a colour scan looks at.
inline constexpr int kMaxColorLength = 19;

struct DisplaySettings {
  // The first word of the file, whole, however long.
  std::string graph_file;
  std::int16_t max_rows = 0;
  char rank_mode = 0;
  char terminator = '\n';
  char escape_marker = '\n';
  // The colour strings as written to the graph: never hold a NUL.
  std::string heading_color;
  std::string name_color;
  std::string accesses_color;
  std::string last_used_color;
  std::string minutes_color;
  std::string closing_color;
  // Scan lengths of three colour strings, used only to line up the figures
  // label; each may differ from the size of its string.
  int heading_len = 0;
  int accesses_len = 0;
  int minutes_len = 0;

  bool RanksByTime() const { return rank_mode == 'M'; }
};

// Parses the settings file's raw bytes, exactly as they are on disk.
// Returns nullopt when the file holds no word at all.
std::optional<DisplaySettings> ParseSettings(std::string_view file_bytes);

}  // namespace zeb

#endif  // ZEB_GRAPH_DISPLAY_SETTINGS_H_
