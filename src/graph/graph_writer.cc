#include "graph/graph_writer.h"

#include <algorithm>
#include <cstddef>
#include <string_view>

namespace zeb {
namespace {

constexpr std::string_view kTitle = "Tallyvane ver 1.04";
constexpr std::string_view kCredit = "Door usage tally for this board";
constexpr char kAccessesCell = '\xDC';
constexpr char kMinutesCell = '\xDF';
// "Average Minutes" is left-justified in bar_width less this many columns,
// so that "Last Used" starts right after the end of the bars.
constexpr int kAverageMinutesShortfall = 17;

// printf's "%-*s".
void AppendLeftJustified(std::string& out, std::string_view text, int width) {
  out.append(text);
  if (static_cast<int>(text.size()) < width) {
    out.append(static_cast<std::size_t>(width) - text.size(), ' ');
  }
}

// Cells 1 to `length` are `cell`, the rest up to bar_width spaces.
void AppendBar(std::string& out, int bar_width, int length, char cell) {
  const int filled = std::clamp(length, 0, std::max(bar_width, 0));
  out.append(static_cast<std::size_t>(filled), cell);
  out.append(static_cast<std::size_t>(std::max(bar_width, 0) - filled), ' ');
}

// The figures are printed as the signed 16-bit numbers they are stored as.
std::string Figure(std::uint32_t value) {
  return std::to_string(static_cast<std::int16_t>(static_cast<std::uint16_t>(value)));
}

void AppendDoor(std::string& out, const DisplaySettings& settings, const Ranking& ranking,
                const DoorRecord& record) {
  out.append(settings.name_color);
  AppendLeftJustified(out, record.NameText(), ranking.name_width);
  out.append(settings.accesses_color);
  out.append("  ");
  AppendBar(out, ranking.bar_width, AccessesBarLength(ranking, record), kAccessesCell);
  out.append(settings.last_used_color);
  out.append(" ");
  out.append(record.LastUsedText());
  out.append("\n");

  std::string label;
  label.append(settings.heading_color).append("[");
  label.append(settings.accesses_color).append(Figure(EffectiveAccesses(record)));
  label.append(settings.heading_color).append("/");
  label.append(settings.minutes_color).append(Figure(WholeAverageMinutes(record)));
  label.append(settings.heading_color).append("]");
  const int label_width = ranking.name_width + 3 * settings.heading_len + settings.accesses_len +
                          settings.minutes_len + 1;
  AppendLeftJustified(out, label, label_width);
  out.append(" ");
  out.append(settings.minutes_color);
  AppendBar(out, ranking.bar_width, MinutesBarLength(ranking, record), kMinutesCell);
  out.append("\n");
}

std::string WithCrLf(std::string_view text) {
  std::string out;
  out.reserve(text.size() + static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')));
  for (std::size_t line = 0; line < text.size();) {
    const std::size_t lf = text.find('\n', line);
    if (lf == std::string_view::npos) {
      out.append(text, line);
      break;
    }
    out.append(text, line, lf - line).append("\r\n");
    line = lf + 1;
  }
  return out;
}

}  // namespace

std::string BuildGraph(const DisplaySettings& settings, const Ranking& ranking) {
  std::string text;
  text.append(settings.heading_color).append(kTitle).append("\n");
  text.append(kCredit).append("\n");

  text.append("\n");
  text.append(settings.heading_color);
  AppendLeftJustified(text, "Door Name", ranking.name_width);
  text.append("  ");
  text.append(settings.accesses_color).append("Times Accessed ");
  text.append(settings.heading_color).append("/");
  text.append(settings.minutes_color).append(" ");
  AppendLeftJustified(text, "Average Minutes", ranking.bar_width - kAverageMinutesShortfall);
  text.append(settings.last_used_color).append("Last Used\n");

  for (const ListedDoor& door : ranking.listed) AppendDoor(text, settings, ranking, door.record);

  text.append(settings.closing_color).append(" \n");
  return WithCrLf(text);
}

}  // namespace zeb
