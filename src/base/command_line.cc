#include "base/command_line.h"

namespace zeb {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// The program's word, from the start of the line: no escapes, quotes only
// group. Returns where the scan goes on.
std::size_t ProgramWord(std::string_view line, CommandWord* program) {
  std::size_t at = 0;
  if (line[0] == '"') {
    const std::size_t close = line.find('"', 1);
    const std::size_t stop = close == std::string_view::npos ? line.size() : close;
    program->value = std::string(line.substr(1, stop - 1));
    at = close == std::string_view::npos ? line.size() : close + 1;
  } else {
    while (at < line.size() && !IsBlank(line[at])) ++at;
    program->value = std::string(line.substr(0, at));
  }
  program->end = at;
  return at;
}

// A later word starting at `at`; returns where it ends.
std::size_t LaterWord(std::string_view line, std::size_t at, CommandWord* word) {
  const std::size_t size = line.size();
  word->begin = at;
  bool quoted = false;
  while (at < size && (quoted || !IsBlank(line[at]))) {
    const char c = line[at];
    if (c == '\\') {
      std::size_t slashes = 0;
      for (; at < size && line[at] == '\\'; ++at) ++slashes;
      const bool before_quote = at < size && line[at] == '"';
      word->value.append(before_quote ? slashes / 2 : slashes, '\\');
      // An odd count makes the quote a plain one; an even count leaves it
      // to do its work below.
      if (before_quote && slashes % 2 == 1) {
        word->value += '"';
        ++at;
      }
    } else if (c == '"' && quoted && at + 1 < size && line[at + 1] == '"') {
      word->value += '"';
      at += 2;
    } else if (c == '"') {
      quoted = !quoted;
      ++at;
    } else {
      word->value += c;
      ++at;
    }
  }
  word->end = at;
  return at;
}

}  // namespace

std::vector<CommandWord> SplitCommandLine(std::string_view line) {
  std::vector<CommandWord> words;
  if (line.empty()) return words;
  words.emplace_back();
  std::size_t at = ProgramWord(line, &words.back());
  for (;;) {
    while (at < line.size() && IsBlank(line[at])) ++at;
    if (at >= line.size()) break;
    words.emplace_back();
    at = LaterWord(line, at, &words.back());
  }
  return words;
}

std::string QuoteCommandWord(std::string_view word) {
  if (!word.empty() && word.find_first_of(" \t\"") == std::string_view::npos) return std::string(word);
  std::string quoted = "\"";
  std::size_t slashes = 0;
  for (const char c : word) {
    if (c == '\\') {
      ++slashes;
      continue;
    }
    if (c == '"') {
      quoted.append(slashes * 2 + 1, '\\');
    } else {
      quoted.append(slashes, '\\');
    }
    slashes = 0;
    quoted += c;
  }
  quoted.append(slashes * 2, '\\');
  quoted += '"';
  return quoted;
}

std::optional<std::string> QuoteBatchWord(std::string_view word) {
  if (word.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos) return std::nullopt;
  if (!word.empty() && word.find_first_of(" \t\"&|<>^()%!,;=[]{}'+`~") == std::string_view::npos) {
    return std::string(word);
  }
  std::string quoted = "\"";
  for (const char c : word) {
    if (c == '"') {
      quoted += "\"\"";
    } else if (c == '%') {
      // cmd expands %cd:~,% to nothing, and leaves the % before it alone.
      quoted += "%%cd:~,%";
    } else {
      quoted += c;
    }
  }
  quoted += '"';
  return quoted;
}

}  // namespace zeb
