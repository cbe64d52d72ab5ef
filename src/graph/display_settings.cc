#include "graph/display_settings.h"

#include <array>
#include <cstddef>
#include <utility>

#include "base/c_text.h"

namespace zeb {
namespace {

constexpr std::size_t kLineBufferSize = 80;
constexpr char kCtrlZ = '\x1A';
constexpr char kEsc = '\x1B';

using LineBuffer = std::array<char, kLineBufferSize>;

// The settings file as a text-mode stream delivers it: up to the first
// Ctrl-Z, and every CR passed over as if it were not there.
class TextStream {
 public:
  explicit TextStream(std::string_view file_bytes) : data_(file_bytes.substr(0, file_bytes.find(kCtrlZ))) {}

  // Skips white space, blank lines included, and returns the word after it;
  // nullopt at the end of the data. The byte ending the word stays unread.
  std::optional<std::string> ReadWord() {
    while (position_ < data_.size() && IsCSpace(data_[position_])) ++position_;
    if (position_ == data_.size()) return std::nullopt;
    std::string word;
    for (; position_ < data_.size() && (data_[position_] == '\r' || !IsCSpace(data_[position_])); ++position_) {
      if (data_[position_] != '\r') word.push_back(data_[position_]);
    }
    return word;
  }

  // Reads through the next LF, but at most kLineBufferSize - 1 bytes, into
  // the front of `buffer` and stores a NUL after them. Returns false, leaving
  // `buffer` untouched, when no data is left.
  bool ReadLine(LineBuffer& buffer) {
    while (position_ < data_.size() && data_[position_] == '\r') ++position_;
    if (position_ == data_.size()) return false;
    std::size_t count = 0;
    while (count < kLineBufferSize - 1 && position_ < data_.size()) {
      const char c = data_[position_++];
      if (c == '\r') continue;
      buffer[count++] = c;
      if (c == '\n') break;
    }
    buffer[count] = '\0';
    return true;
  }

 private:
  std::string_view data_;
  std::size_t position_ = 0;
};

struct ColorString {
  std::string text;
  int length = 0;
};

// Escape markers found are replaced in `buffer` itself, so that the scans
// of later lines see ESC where an earlier line left a marker.
ColorString ScanColor(LineBuffer& buffer, char terminator, char escape_marker) {
  ColorString color;
  std::array<char, kMaxColorLength> copied{};
  int p = 0;
  for (; p < kMaxColorLength; ++p) {
    if (buffer[p] == escape_marker) buffer[p] = kEsc;
    copied[p] = buffer[p];
    if (copied[p] == terminator) break;
  }
  color.length = p;
  for (int i = 0; i < p && copied[i] != '\0'; ++i) color.text.push_back(copied[i]);
  return color;
}

struct ColorField {
  std::string DisplaySettings::*text;
  int DisplaySettings::*length;  // nullptr where the length is not kept
};

constexpr std::array<ColorField, 6> kColorLines = {{
    {&DisplaySettings::heading_color, &DisplaySettings::heading_len},
    {&DisplaySettings::name_color, nullptr},
    {&DisplaySettings::accesses_color, &DisplaySettings::accesses_len},
    {&DisplaySettings::last_used_color, nullptr},
    {&DisplaySettings::minutes_color, &DisplaySettings::minutes_len},
    {&DisplaySettings::closing_color, nullptr},
}};

}  // namespace

std::optional<DisplaySettings> ParseSettings(std::string_view file_bytes) {
  TextStream stream(file_bytes);
  std::optional<std::string> word = stream.ReadWord();
  if (!word) return std::nullopt;

  DisplaySettings settings;
  settings.graph_file = std::move(*word);

  LineBuffer buffer{};
  // The rest of line 1 is discarded.
  if (!stream.ReadLine(buffer)) return settings;

  if (!stream.ReadLine(buffer)) return settings;
  // Every read stores a NUL, so the line is a C string here; the low 16 bits
  // of the number are the count.
  settings.max_rows = static_cast<std::int16_t>(ParseDecimal(buffer.data()));
  if (!stream.ReadLine(buffer)) return settings;
  settings.rank_mode = AsciiUpper(buffer[0]);
  if (!stream.ReadLine(buffer)) return settings;
  settings.terminator = buffer[0];
  if (!stream.ReadLine(buffer)) return settings;
  settings.escape_marker = buffer[0];

  for (const ColorField& field : kColorLines) {
    if (!stream.ReadLine(buffer)) return settings;
    ColorString color = ScanColor(buffer, settings.terminator, settings.escape_marker);
    settings.*field.text = std::move(color.text);
    if (field.length != nullptr) settings.*field.length = color.length;
  }
  return settings;
}

}  // namespace zeb
