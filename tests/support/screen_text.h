// The texts several tests build: a settings file with plain colours, and the
// screen's fixed lines and cells as the graph draws them.
#ifndef ZEB_TESTS_SUPPORT_SCREEN_TEXT_H_
#define ZEB_TESTS_SUPPORT_SCREEN_TEXT_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace zeb::testing {

// A settings file naming graph.ans, listing `max_rows` doors ranked by
// `rank_mode`, terminator ~, escape marker ^ and every colour line empty.
inline std::string PlainSettings(std::string_view max_rows = "20", char rank_mode = 'M') {
  return "graph.ans\n" + std::string(max_rows) + "\n" + rank_mode + "\n~\n^\n~\n~\n~\n~\n~\n~\n";
}

// `count` copies of the byte `cell`.
inline std::string Cells(char cell, std::size_t count) { return std::string(count, cell); }
inline std::string Spaces(std::size_t count) { return Cells(' ', count); }
// The bars' cells: lower half blocks draw the accesses bar, upper half
// blocks the minutes bar (code page 437).
inline std::string LowerHalfBlocks(std::size_t count) { return Cells('\xDC', count); }
inline std::string UpperHalfBlocks(std::size_t count) { return Cells('\xDF', count); }

// The title, credit and blank line that open every screen.
inline const std::string kTitleLines = "Tallyvane ver 1.04\r\nDoor usage tally for this board\r\n\r\n";
// The heading line in plain colours for names of at most ten characters.
inline const std::string kPlainHeadingLine =
    "Door Name   Times Accessed / Average Minutes" + Spaces(24) + "Last Used\r\n";

// Title, credit and heading with plain colours and names of at most ten
// characters.
inline std::string PlainHeading() { return kTitleLines + kPlainHeadingLine; }

}  // namespace zeb::testing

#endif  // ZEB_TESTS_SUPPORT_SCREEN_TEXT_H_
