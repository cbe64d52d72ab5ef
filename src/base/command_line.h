// Windows passes a program its arguments as one line of text, which each
// program splits for itself; these are the rules the C runtime splits by,
// and the quoting that gives a word back whole under them.
#ifndef ZEB_BASE_COMMAND_LINE_H_
#define ZEB_BASE_COMMAND_LINE_H_

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zeb {

// One word of a command line: its value and where its text lies in the line
// ([begin, end), quotes and backslashes included).
struct CommandWord {
  std::string value;
  std::size_t begin = 0;
  std::size_t end = 0;
};

// Splits `line` as the C runtime does. The first word (the program) ends at
// the first blank, or is everything between a leading double quote and the
// next one. In every later word, blanks (space, tab) outside quotes end the
// word; a double quote starts or ends a quoted part; inside a quoted part
// two double quotes give one; 2n backslashes before a double quote give n
// backslashes and the quote does its work, 2n+1 give n and a plain double
// quote; backslashes before anything else stay as they are.
std::vector<CommandWord> SplitCommandLine(std::string_view line);

// `word` written so that SplitCommandLine gives it back as one later word,
// unchanged: as it is when it holds no blank and no double quote and is not
// empty, else in double quotes with backslashes doubled where they come
// before a double quote or the closing one.
std::string QuoteCommandWord(std::string_view word);

// `word` as one argument of a batch file run by cmd.exe /c, which reads the
// line again for itself: as it is when it holds none of the characters cmd
// acts on or splits at, else in double quotes, a double quote inside given
// as two, and each % written so that no variable is put in its place. A word
// with a line end or a NUL cannot be passed to a batch file at all: nullopt.
std::optional<std::string> QuoteBatchWord(std::string_view word);

}  // namespace zeb

#endif  // ZEB_BASE_COMMAND_LINE_H_
