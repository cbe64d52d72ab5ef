#include "graph/graph_writer.h"

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>

namespace zeb {
namespace {

constexpr std::string_view kTitle = "Tallyvane ver 1.04";
constexpr std::string_view kCredit = "Door usage tally for this board";
constexpr char kAccessesCell = '\xDC';
constexpr char kMinutesCell = '\xDF';
// "Average Minutes" is left-justified in bar_width less this many columns,
// so that "Last Used" starts right after the end of the bars.
constexpr int kAverageMinutesShortfall = 17;

// The screen's bytes as they are written: every LF of a text put in, whether
// from the layout, a colour string or a door name, becomes CR LF.
class Screen {
 public:
  explicit Screen(std::size_t expected_size) { bytes_.reserve(expected_size); }

  void Put(std::string_view text) {
    for (std::size_t lf; (lf = text.find('\n')) != std::string_view::npos; text.remove_prefix(lf + 1)) {
      bytes_.append(text.data(), lf).append("\r\n", 2);
    }
    bytes_.append(text.data(), text.size());
  }
  void EndLine() { bytes_.append("\r\n", 2); }
  void Repeat(int count, char c) { bytes_.append(static_cast<std::size_t>(std::max(count, 0)), c); }
  // Spaces after a text of `length` bytes (counted before CR LF) up to
  // `width`, as printf's "%-*s" pads it.
  void PadFrom(std::size_t length, int width) {
    if (static_cast<int>(length) < width) Repeat(width - static_cast<int>(length), ' ');
  }
  void PutLeftJustified(std::string_view text, int width) {
    Put(text);
    PadFrom(text.size(), width);
  }

  std::string Take() { return std::move(bytes_); }

 private:
  std::string bytes_;
};

// Cells 1 to `length` are `cell`, the rest up to bar_width spaces.
void PutBar(Screen& screen, int bar_width, int length, char cell) {
  const int filled = std::clamp(length, 0, std::max(bar_width, 0));
  screen.Repeat(filled, cell);
  screen.Repeat(std::max(bar_width, 0) - filled, ' ');
}

// The figures are printed as the signed 16-bit numbers they are stored as.
struct Figure {
  explicit Figure(std::uint32_t value) {
    const auto figure = static_cast<std::int16_t>(static_cast<std::uint16_t>(value));
    length = static_cast<std::size_t>(std::to_chars(digits, digits + sizeof digits, figure).ptr - digits);
  }
  std::string_view Text() const { return std::string_view(digits, length); }
  char digits[8];
  std::size_t length;
};

void PutDoor(Screen& screen, const DisplaySettings& settings, const Ranking& ranking, const DoorRecord& record) {
  screen.Put(settings.name_color);
  screen.PutLeftJustified(record.NameText(), ranking.name_width);
  screen.Put(settings.accesses_color);
  screen.Put("  ");
  PutBar(screen, ranking.bar_width, AccessesBarLength(ranking, record), kAccessesCell);
  screen.Put(settings.last_used_color);
  screen.Put(" ");
  screen.Put(record.LastUsedText());
  screen.EndLine();

  // The label [a/mu] with its five colour strings, left-justified as one
  // text.
  const Figure accesses(EffectiveAccesses(record));
  const Figure minutes(WholeAverageMinutes(record));
  const std::string_view label[] = {settings.heading_color, "[", settings.accesses_color, accesses.Text(),
                                    settings.heading_color, "/", settings.minutes_color,  minutes.Text(),
                                    settings.heading_color, "]"};
  std::size_t label_length = 0;
  for (const std::string_view part : label) {
    screen.Put(part);
    label_length += part.size();
  }
  const int label_width = ranking.name_width + 3 * settings.heading_len + settings.accesses_len +
                          settings.minutes_len + 1;
  screen.PadFrom(label_length, label_width);
  screen.Put(" ");
  screen.Put(settings.minutes_color);
  PutBar(screen, ranking.bar_width, MinutesBarLength(ranking, record), kMinutesCell);
  screen.EndLine();
}

}  // namespace

std::string BuildGraph(const DisplaySettings& settings, const Ranking& ranking) {
  // Room for the usual screen: the heading and, per door, two bars, about
  // ten colour strings and the texts around them.
  const std::size_t colors = settings.heading_color.size() + settings.name_color.size() +
                             settings.accesses_color.size() + settings.last_used_color.size() +
                             settings.minutes_color.size();
  const std::size_t per_door = 2 * static_cast<std::size_t>(kNameAndBarWidth) + 2 * colors + 64;
  Screen screen(256 + 2 * colors + per_door * ranking.listed.size());

  screen.Put(settings.heading_color);
  screen.Put(kTitle);
  screen.EndLine();
  screen.Put(kCredit);
  screen.EndLine();

  screen.EndLine();
  screen.Put(settings.heading_color);
  screen.PutLeftJustified("Door Name", ranking.name_width);
  screen.Put("  ");
  screen.Put(settings.accesses_color);
  screen.Put("Times Accessed ");
  screen.Put(settings.heading_color);
  screen.Put("/");
  screen.Put(settings.minutes_color);
  screen.Put(" ");
  screen.PutLeftJustified("Average Minutes", ranking.bar_width - kAverageMinutesShortfall);
  screen.Put(settings.last_used_color);
  screen.Put("Last Used");
  screen.EndLine();

  for (const ListedDoor& door : ranking.listed) PutDoor(screen, settings, ranking, door.record);

  screen.Put(settings.closing_color);
  screen.Put(" ");
  screen.EndLine();
  return screen.Take();
}

}  // namespace zeb
