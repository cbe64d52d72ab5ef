#include "report/history_chart.h"

#include <algorithm>
#include <cstdint>
#include <deque>
#include <limits>
#include <numeric>
#include <optional>
#include <vector>

#include "base/escape.h"
#include "report/log_entry.h"
#include "report/periods.h"

namespace zeb {
namespace {

using Count = std::uint64_t;
constexpr Count kCountMax = std::numeric_limits<Count>::max();

// Sums and products that stop at the largest count: a history holds far
// smaller ones, but a damaged one must not wrap around.
Count AddSaturated(Count a, Count b) { return a > kCountMax - b ? kCountMax : a + b; }
Count MultiplySaturated(Count a, Count b) { return a != 0 && b > kCountMax / a ? kCountMax : a * b; }

// The layout, in pixels. Coordinates that depend on the figures are written
// in tenths of a pixel, computed in integers, so every system writes the
// same document.
constexpr int kWidth = 960;
constexpr int kPlotLeft = 72;
constexpr int kPlotRight = kWidth - 32;
constexpr int kPlotWidth = kPlotRight - kPlotLeft;
static_assert(kChartPeriods == kPlotWidth, "a period drawn for each pixel across the plot");
constexpr int kPanelHeight = 190;
constexpr int kPanelTops[2] = {84, 334};  // each panel's heading 10 px above it
constexpr int kLabelBaseline = kPanelTops[1] + kPanelHeight + 18;
constexpr int kLegendTop = kLabelBaseline + 22;
constexpr int kLegendRow = 22;
constexpr int kSwatchWidth = 24;
// Monospace characters' advance, in tenths of a pixel, at the period labels'
// and the legend's sizes (about 0.6 em in the common monospace faces, with
// some room to spare).
constexpr int kLabelFontSize = 11;
constexpr int kLabelAdvance = 68;
constexpr int kLegendFontSize = 12;
constexpr int kLegendAdvance = 74;

// Distinct on white and from each other, the strongest first; the other
// doors are grey and dashed.
constexpr const char* kColours[kChartDoors] = {"#1f77b4", "#d62728", "#2ca02c", "#ff7f0e",
                                                "#9467bd", "#8c564b", "#e377c2", "#17becf"};
constexpr const char* kOtherColour = "#7f7f7f";

// The rows of the last kChartPeriods periods that the first reading of a
// history holds, so that a chart of a board's doors needs no second
// reading: 64 doors used in every period. A history of more is read again.
constexpr std::size_t kHeldRows = kChartPeriods * 64;

// A layout position in tenths of a pixel.
Count Tenths(int pixels) { return static_cast<Count>(pixels) * 10; }

void AppendInteger(Count value, std::string* out) { AppendNumber(value, out); }

// Tenths of a pixel (or of a minute) as "123.4".
void AppendTenths(Count tenths, std::string* out) {
  AppendInteger(tenths / 10, out);
  *out += '.';
  *out += static_cast<char>('0' + tenths % 10);
}

// Shown text (UTF-8 without control characters) as XML character data or
// an attribute's value. U+FFFE and U+FFFF, which XML cannot hold, are shown
// as their bytes' escapes.
void AppendXml(std::string_view text, std::string* out) {
  for (std::size_t at = 0; at < text.size(); ++at) {
    const char c = text[at];
    const std::string_view rest = text.substr(at);
    if (c == '&') {
      *out += "&amp;";
    } else if (c == '<') {
      *out += "&lt;";
    } else if (c == '>') {
      *out += "&gt;";
    } else if (c == '"') {
      *out += "&quot;";
    } else if (c == '\'') {
      *out += "&apos;";
    } else if (rest.substr(0, 3) == "\xEF\xBF\xBE" || rest.substr(0, 3) == "\xEF\xBF\xBF") {
      *out += rest[2] == '\xBE' ? "\\xef\\xbf\\xbe" : "\\xef\\xbf\\xbf";
      at += 2;
    } else {
      *out += c;
    }
  }
}

// A name or label of the table (code page 437) as shown text.
std::string Shown(std::string_view cp437) {
  std::string shown;
  AppendShown(cp437, &shown);
  return shown;
}

// The characters of UTF-8 text.
std::size_t Characters(std::string_view utf8) {
  return static_cast<std::size_t>(
      std::count_if(utf8.begin(), utf8.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// One line of the chart as drawn: a door, or the other doors together.
struct Series {
  std::string name;  // shown text
  const char* colour = kOtherColour;
  bool other = false;
  std::vector<Count> visits;
  std::vector<Count> seconds;
};

// The doors' ranks by their figures: most visits first, then most seconds,
// then first used.
std::vector<std::size_t> RankDoors(const std::vector<Count>& visits, const std::vector<Count>& seconds) {
  std::vector<std::size_t> order(visits.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return visits[a] != visits[b] ? visits[a] > visits[b] : seconds[a] > seconds[b];
  });
  return order;
}

// The series of ranked doors, each zero in each of `periods` periods: the
// kChartDoors doors ranked first, then the rest together. *series_of gets
// each door's series.
std::vector<ChartSeries> RankedSeries(const std::vector<std::string>& doors, const std::vector<Count>& visits,
                                      const std::vector<Count>& seconds, std::size_t periods,
                                      std::vector<std::size_t>* series_of) {
  const std::vector<std::size_t> order = RankDoors(visits, seconds);
  const std::size_t drawn = std::min(order.size(), kChartDoors);
  std::vector<ChartSeries> series(drawn + (order.size() > drawn ? 1 : 0));
  series_of->assign(order.size(), drawn);
  for (std::size_t rank = 0; rank < drawn; ++rank) {
    series[rank].name = doors[order[rank]];
    (*series_of)[order[rank]] = rank;
  }
  if (series.size() > drawn) series.back().others = order.size() - drawn;
  for (ChartSeries& line : series) {
    line.visits.assign(periods, 0);
    line.seconds.assign(periods, 0);
  }
  return series;
}

// Adds a door's figures of period `period` to its series.
void AddTo(ChartSeries& line, std::size_t period, Count visits, Count seconds) {
  line.visits[period] = AddSaturated(line.visits[period], visits);
  line.seconds[period] = AddSaturated(line.seconds[period], seconds);
}

// A panel's y axis: ticks at 0, step, 2 step, ... up to its top, the step
// being 1, 2 or 5 times a power of ten of the unit shown (visits, or
// minutes down to a tenth of one).
struct Axis {
  Count step = 1;  // counted units between ticks
  Count top = 1;   // counted units at the top of the panel
  Count ticks = 1; // steps from 0 to the top
  unsigned mantissa = 1;
  int exponent = 0;  // the step shown is mantissa * 10^exponent
};

// The axis for figures up to `largest`, counted in units of which `unit`
// make one shown (1 visit, 60 seconds).
Axis ChooseAxis(Count largest, Count unit) {
  if (largest == 0) largest = unit;
  Axis axis;
  for (int exponent = unit % 10 == 0 ? -1 : 0;; ++exponent) {
    Count power = 1;
    for (int i = 0; i < exponent; ++i) power = MultiplySaturated(power, 10);
    for (const unsigned mantissa : {1u, 2u, 5u}) {
      const Count step = exponent < 0 ? mantissa * unit / 10 : MultiplySaturated(MultiplySaturated(mantissa, unit), power);
      const Count ticks = largest / step + (largest % step != 0);
      if (ticks <= 5) {
        axis.step = step;
        axis.ticks = ticks;
        axis.top = MultiplySaturated(ticks, step);
        axis.mantissa = mantissa;
        axis.exponent = exponent;
        return axis;
      }
    }
  }
}

// The text of the axis's tick `tick` (0 at the bottom): "0.5", "20", "3k".
void AppendTickLabel(const Axis& axis, Count tick, std::string* out) {
  const Count shown = tick * axis.mantissa;
  if (shown == 0) return out->push_back('0');
  if (axis.exponent < 0) return AppendTenths(shown, out);
  const int thousands = std::min(axis.exponent / 3, 3);
  AppendInteger(shown, out);
  out->append(static_cast<std::size_t>(axis.exponent - 3 * thousands), '0');
  if (thousands > 0) *out += "kMG"[thousands - 1];
}

// Tenths of a pixel above the panel's bottom of `value` on `axis`.
Count Height(Count value, const Axis& axis) {
  constexpr Count kHeight = kPanelHeight * 10;
  Count top = axis.top;
  while (top > kCountMax / (kHeight + 1)) {  // beyond any real history's figures
    value >>= 1;
    top >>= 1;
  }
  return (value * kHeight + top / 2) / top;
}

// The horizontal centre of period `period` of `periods`, in tenths.
Count PeriodCentre(std::size_t period, std::size_t periods) {
  return Count{kPlotLeft} * 10 + (2 * Count{period} + 1) * Count{kPlotWidth} * 10 / (2 * Count{periods});
}

// Every how many periods a label fits without touching its neighbours: a
// number that suits the length of the periods (a week of days, a quarter of
// weeks, a year of months) once one label per period is too many.
std::size_t LabelStep(const HistoryChartData& data) {
  std::size_t longest = 0;
  for (const std::string& label : data.labels) longest = std::max(longest, Characters(Shown(label)));
  const Count needed = Count{longest} * kLabelAdvance + 160;
  const Count slot = Count{kPlotWidth} * 10 / data.labels.size();
  const Count fit = slot == 0 ? data.labels.size() : needed / slot + (needed % slot != 0);
  std::vector<Count> steps = {1, 2, 3, 4, 5, 10, 20, 50, 100};
  if (data.length == PeriodLength::kDay) steps = {1, 2, 7, 14, 28, 91, 182, 364};
  if (data.length == PeriodLength::kWeek) steps = {1, 2, 4, 13, 26, 52};
  if (data.length == PeriodLength::kMonth) steps = {1, 2, 3, 6, 12};
  for (const Count step : steps) {
    if (step >= fit) return static_cast<std::size_t>(step);
  }
  const Count last = steps.back();
  return static_cast<std::size_t>((fit + last - 1) / last * last);
}

std::string_view PeriodWord(PeriodLength length) {
  switch (length) {
    case PeriodLength::kDay: return " per day";
    case PeriodLength::kWeek: return " per week";
    case PeriodLength::kMonth: return " per month";
    case PeriodLength::kWhole: break;
  }
  return "";
}

void AppendDocumentStart(int height, std::string_view title, std::string* out) {
  *out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
          "<svg xmlns=\"http://www.w3.org/2000/svg\" version=\"1.1\" width=\"960\" height=\"";
  AppendInteger(static_cast<Count>(height), out);
  *out += "\" viewBox=\"0 0 960 ";
  AppendInteger(static_cast<Count>(height), out);
  *out += "\" font-family=\"sans-serif\">\n<title>";
  AppendXml(title, out);
  *out += "</title>\n<rect x=\"0\" y=\"0\" width=\"960\" height=\"";
  AppendInteger(static_cast<Count>(height), out);
  *out += "\" fill=\"#ffffff\"/>\n<text x=\"24\" y=\"32\" font-size=\"18\" font-weight=\"bold\" fill=\"#222222\">";
  AppendXml(title, out);
  *out += "</text>\n";
}

// The panel's frame, grid and ticks, and its heading.
void AppendPanelFrame(int panel, std::string_view heading, const Axis& axis, std::string* out) {
  const int top = kPanelTops[panel], bottom = top + kPanelHeight;
  *out += "<text x=\"" + std::to_string(kPlotLeft) + "\" y=\"" + std::to_string(top - 10) +
          "\" font-size=\"13\" font-weight=\"bold\" fill=\"#333333\">";
  AppendXml(heading, out);
  *out += "</text>\n<g font-size=\"11\" fill=\"#555555\" text-anchor=\"end\">\n";
  for (Count tick = 0; tick <= axis.ticks; ++tick) {
    std::string y;
    AppendTenths(Tenths(bottom) - Height(tick * axis.step, axis), &y);
    *out += "<line x1=\"" + std::to_string(kPlotLeft) + "\" y1=\"" + y + "\" x2=\"" + std::to_string(kPlotRight) +
            "\" y2=\"" + y + "\" stroke=\"" + (tick == 0 ? "#555555" : "#e4e4e4") + "\" stroke-width=\"1\"/>";
    *out += "<text x=\"" + std::to_string(kPlotLeft - 6) + "\" y=\"" + y + "\" dy=\"4\">";
    AppendTickLabel(axis, tick, out);
    *out += "</text>\n";
  }
  *out += "</g>\n<line x1=\"" + std::to_string(kPlotLeft) + "\" y1=\"" + std::to_string(top) + "\" x2=\"" +
          std::to_string(kPlotLeft) + "\" y2=\"" + std::to_string(bottom) + "\" stroke=\"#555555\" stroke-width=\"1\"/>\n";
}

// A figure as a marker's or a bar's text: "12 visits", "3.5 minutes".
void AppendFigure(const Series& line, std::size_t period, bool minutes, std::string* out) {
  if (!minutes) {
    AppendInteger(line.visits[period], out);
    *out += line.visits[period] == 1 ? " visit" : " visits";
    return;
  }
  const Count seconds = line.seconds[period];
  AppendTenths(seconds / 6 + (seconds % 6 >= 3), out);
  *out += " minutes";
}

// The tooltip of a period's figure of a series.
void AppendTooltip(const Series& line, const HistoryChartData& data, std::size_t period, bool minutes,
                   std::string* out) {
  *out += "<title>";
  AppendXml(line.name, out);
  *out += ", ";
  AppendXml(Shown(data.labels[period]), out);
  *out += ": ";
  AppendFigure(line, period, minutes, out);
  *out += "</title>";
}

// Each series as a line through its periods' figures, the first ranked
// drawn last (on top), with a marker at each figure where there is room.
void AppendLines(int panel, const Axis& axis, const std::vector<Series>& series, const HistoryChartData& data,
                 std::string* out) {
  const std::size_t periods = data.labels.size();
  const Count slot = Count{kPlotWidth} * 10 / periods;
  const bool markers = slot >= 60;
  const char* const stroke_width = slot >= 60 ? "2" : "1.2";  // thinner where a year of days crowds them
  const Count bottom = Tenths(kPanelTops[panel] + kPanelHeight);
  for (std::size_t at = series.size(); at-- > 0;) {
    const Series& line = series[at];
    const std::vector<Count>& figures = panel == 0 ? line.visits : line.seconds;
    std::string points;
    for (std::size_t period = 0; period < periods; ++period) {
      if (period != 0) points += ' ';
      AppendTenths(PeriodCentre(period, periods), &points);
      points += ',';
      AppendTenths(bottom - Height(figures[period], axis), &points);
    }
    *out += "<g stroke=\"" + std::string(line.colour) + "\" fill=\"" + line.colour + "\">\n";
    *out += "<polyline fill=\"none\" stroke-width=\"" + std::string(stroke_width) + "\" stroke-linejoin=\"round\"";
    if (line.other) *out += " stroke-dasharray=\"6 3\"";
    *out += " points=\"" + points + "\"/>\n";
    for (std::size_t period = 0; markers && period < periods; ++period) {
      *out += "<circle cx=\"";
      AppendTenths(PeriodCentre(period, periods), out);
      *out += "\" cy=\"";
      AppendTenths(bottom - Height(figures[period], axis), out);
      *out += "\" r=\"2.5\">";
      AppendTooltip(line, data, period, panel == 1, out);
      *out += "</circle>\n";
    }
    *out += "</g>\n";
  }
}

// The one period's figures as a bar per series, side by side, each with
// its figure above it.
void AppendBars(int panel, const Axis& axis, const std::vector<Series>& series, const HistoryChartData& data,
                std::string* out) {
  const Count bottom = Tenths(kPanelTops[panel] + kPanelHeight);
  const Count bar = std::min<Count>(600, 6000 / series.size());  // tenths
  const Count pitch = bar + bar / 4;
  const Count first = PeriodCentre(0, 1) - (pitch * series.size() - bar / 4) / 2;
  *out += "<g font-size=\"11\" text-anchor=\"middle\">\n";
  for (std::size_t at = 0; at < series.size(); ++at) {
    const Series& line = series[at];
    const Count height = Height(panel == 0 ? line.visits[0] : line.seconds[0], axis);
    const Count x = first + at * pitch;
    *out += "<rect x=\"";
    AppendTenths(x, out);
    *out += "\" y=\"";
    AppendTenths(bottom - height, out);
    *out += "\" width=\"";
    AppendTenths(bar, out);
    *out += "\" height=\"";
    AppendTenths(height, out);
    *out += "\" fill=\"" + std::string(line.colour) + "\">";
    AppendTooltip(line, data, 0, panel == 1, out);
    *out += "</rect><text x=\"";
    AppendTenths(x + bar / 2, out);
    *out += "\" y=\"";
    AppendTenths(bottom - height - 40, out);
    *out += "\" fill=\"#333333\">";
    std::string figure;
    AppendFigure(line, 0, panel == 1, &figure);
    AppendXml(figure.substr(0, figure.find(' ')), out);
    *out += "</text>\n";
  }
  *out += "</g>\n";
}

// The periods' labels under the lower panel, every `step`th one, each kept
// inside the picture, with a grid line up through both panels.
void AppendPeriodLabels(const HistoryChartData& data, std::string* out) {
  const std::size_t periods = data.labels.size(), step = LabelStep(data);
  *out += "<g font-family=\"monospace\" font-size=\"" + std::to_string(kLabelFontSize) +
          "\" fill=\"#333333\" text-anchor=\"middle\">\n";
  for (std::size_t period = 0; period < periods; period += step) {
    const std::string label = Shown(data.labels[period]);
    const Count half = (Characters(label) * kLabelAdvance + 1) / 2 + 40;
    const Count centre = PeriodCentre(period, periods);
    const Count x = std::max(half, std::min(centre, Count{kWidth} * 10 - half));
    for (const int top : kPanelTops) {
      *out += "<line x1=\"";
      AppendTenths(centre, out);
      *out += "\" y1=\"" + std::to_string(top) + "\" x2=\"";
      AppendTenths(centre, out);
      *out += "\" y2=\"" + std::to_string(top + kPanelHeight + 4) + "\" stroke=\"#eeeeee\" stroke-width=\"1\"/>";
    }
    *out += "\n<text x=\"";
    AppendTenths(x, out);
    *out += "\" y=\"" + std::to_string(kLabelBaseline) + "\">";
    AppendXml(label, out);
    *out += "</text>\n";
  }
  *out += "</g>\n";
}

// The legend's columns: as many as its widest entry allows across the plot.
std::size_t LegendColumns(const std::vector<Series>& series) {
  std::size_t longest = 0;
  for (const Series& line : series) longest = std::max(longest, Characters(line.name));
  const Count entry = Count{kSwatchWidth + 8} * 10 + Count{longest} * kLegendAdvance + 240;
  const Count fit = std::max<Count>(1, Count{kWidth - 2 * 24} * 10 / entry);
  return static_cast<std::size_t>(std::min<Count>(fit, series.size()));
}

int LegendHeight(const std::vector<Series>& series) {
  const std::size_t columns = LegendColumns(series);
  return static_cast<int>((series.size() + columns - 1) / columns) * kLegendRow;
}

// Each series' swatch and name, in rank order, row by row.
void AppendLegend(const std::vector<Series>& series, std::string* out) {
  const std::size_t columns = LegendColumns(series);
  const Count column_width = Count{kWidth - 2 * 24} * 10 / columns;
  *out += "<g font-family=\"monospace\" font-size=\"" + std::to_string(kLegendFontSize) + "\" fill=\"#222222\">\n";
  for (std::size_t at = 0; at < series.size(); ++at) {
    const Count x = 240 + (at % columns) * column_width;
    const int baseline = kLegendTop + static_cast<int>(at / columns) * kLegendRow + 14;
    const std::string y = std::to_string(baseline), swatch_y = std::to_string(baseline - 4);
    *out += "<line x1=\"";
    AppendTenths(x, out);
    *out += "\" y1=\"" + swatch_y + "\" x2=\"";
    AppendTenths(x + kSwatchWidth * 10, out);
    *out += "\" y2=\"" + swatch_y + "\" stroke=\"" + std::string(series[at].colour) + "\" stroke-width=\"3\"";
    if (series[at].other) *out += " stroke-dasharray=\"6 3\"";
    *out += "/><text x=\"";
    AppendTenths(x + (kSwatchWidth + 8) * 10, out);
    *out += "\" y=\"" + y + "\">";
    AppendXml(series[at].name, out);
    *out += "</text>\n";
  }
  *out += "</g>\n";
}

std::string EmptyChart(std::string_view title) {
  std::string out;
  AppendDocumentStart(150, title, &out);
  out += "<text x=\"24\" y=\"76\" font-size=\"14\" fill=\"#555555\">"
         "Nothing to show: no door was used in these periods.</text>\n</svg>\n";
  return out;
}

}  // namespace

std::string DrawHistoryChart(const HistoryChartData& data, std::string_view title) {
  const std::string shown_title = EscapeControls(title);
  if (data.labels.empty() || data.series.empty()) return EmptyChart(shown_title);
  std::vector<Series> series;
  for (const ChartSeries& drawn : data.series) {
    Series line;
    if (drawn.others != 0) {
      line.other = true;
      line.name = "other doors (";
      AppendInteger(drawn.others, &line.name);
      line.name += ')';
    } else {
      line.name = Shown(drawn.name);
      line.colour = kColours[std::min(series.size(), kChartDoors - 1)];
    }
    // A series is as long as the periods, whatever it was given.
    line.visits = drawn.visits;
    line.seconds = drawn.seconds;
    line.visits.resize(data.labels.size());
    line.seconds.resize(data.labels.size());
    series.push_back(std::move(line));
  }
  Count most_visits = 0, most_seconds = 0;
  for (const Series& line : series) {
    most_visits = std::max(most_visits, *std::max_element(line.visits.begin(), line.visits.end()));
    most_seconds = std::max(most_seconds, *std::max_element(line.seconds.begin(), line.seconds.end()));
  }
  const Axis axes[2] = {ChooseAxis(most_visits, 1), ChooseAxis(most_seconds, 60)};
  const std::string_view per = PeriodWord(data.length);
  const std::string headings[2] = {"Visits" + std::string(per), "Minutes" + std::string(per)};

  std::string out;
  AppendDocumentStart(kLegendTop + LegendHeight(series) + 12, shown_title, &out);
  std::string span = Shown(data.labels.front());
  if (data.labels.size() > 1) span += " to " + Shown(data.labels.back());
  out += "<text x=\"24\" y=\"54\" font-size=\"12\" fill=\"#555555\">";
  AppendXml(span, &out);
  out += "</text>\n";
  AppendPeriodLabels(data, &out);
  for (int panel = 0; panel < 2; ++panel) {
    AppendPanelFrame(panel, headings[panel], axes[panel], &out);
    if (data.labels.size() == 1) {
      AppendBars(panel, axes[panel], series, data, &out);
    } else {
      AppendLines(panel, axes[panel], series, data, &out);
    }
  }
  AppendLegend(series, &out);
  out += "</svg>\n";
  return out;
}

HistoryChartData ChartDataOf(const HistoryTable& table) {
  HistoryChartData data;
  data.length = table.length;
  if (table.periods.empty() || table.rows.empty() || table.doors.empty()) return data;
  const std::size_t drawn = std::min(table.periods.size(), kChartPeriods);
  const std::size_t first = table.periods.size() - drawn;
  for (std::size_t period = first; period < table.periods.size(); ++period) {
    data.labels.push_back(table.periods[period].label);
  }
  std::vector<Count> visits(table.doors.size()), seconds(table.doors.size());
  for (const PeriodRow& row : table.rows) {
    if (row.period >= table.periods.size() || row.door >= table.doors.size()) continue;
    visits[row.door] = AddSaturated(visits[row.door], row.visits);
    seconds[row.door] = AddSaturated(seconds[row.door], row.seconds);
  }
  std::vector<std::size_t> series_of;
  data.series = RankedSeries(table.doors, visits, seconds, drawn, &series_of);
  for (const PeriodRow& row : table.rows) {
    if (row.period < first || row.period >= table.periods.size() || row.door >= table.doors.size()) continue;
    AddTo(data.series[series_of[row.door]], row.period - first, row.visits, row.seconds);
  }
  return data;
}

std::string BuildHistoryChart(const HistoryTable& table, std::string_view title) {
  return DrawHistoryChart(ChartDataOf(table), title);
}

Status ChartHistory(File& history, const HistoryQuery& query, std::string_view title, HistoryChart* chart) {
  // The first reading: each door's figures over all the periods, the rows
  // of the last kChartPeriods periods handed over while they are few
  // enough to hold, and the kWhole period as it is handed over.
  struct HeldRow {
    std::int64_t period;  // its PeriodNumber
    std::size_t door;
    Count visits, seconds;
  };
  HistoryDoors doors;
  std::vector<Count> visits, seconds;
  std::optional<Period> whole;
  std::deque<HeldRow> held;
  bool holding = true;
  HistoryGatherer ranking(query, &doors, [&](const Period& period, const std::vector<PeriodRow>& rows) {
    visits.resize(doors.names().size());
    seconds.resize(doors.names().size());
    const std::int64_t number = PeriodNumber(period.first_day, query.length);
    for (const PeriodRow& row : rows) {
      visits[row.door] = AddSaturated(visits[row.door], row.visits);
      seconds[row.door] = AddSaturated(seconds[row.door], row.seconds);
      if (holding) held.push_back(HeldRow{number, row.door, row.visits, row.seconds});
    }
    while (!held.empty() && held.front().period <= number - static_cast<std::int64_t>(kChartPeriods)) {
      held.pop_front();
    }
    if (held.size() > kHeldRows) {
      holding = false;
      std::deque<HeldRow>().swap(held);
    }
    whole = period;
    return true;
  });
  if (Status read = GatherHistory(history, &ranking, kWholeHistory, &chart->records); !read.ok()) return read;
  ranking.Finish();
  chart->left_out = ranking.left_out();
  visits.resize(doors.names().size());
  seconds.resize(doors.names().size());

  HistoryChartData data;
  data.length = query.length;
  const std::optional<std::int64_t> first = ranking.first_day(), last = ranking.last_day();
  if (doors.names().empty() || !whole || !first || !last || *first > *last) {
    chart->svg = DrawHistoryChart(data, title);
    return Status::Ok();
  }
  // The periods drawn: the last kChartPeriods of the span.
  if (query.length == PeriodLength::kWhole) {
    chart->periods = 1;
    data.labels.push_back(whole->label);
  } else {
    chart->periods = PeriodNumber(*last, query.length) - PeriodNumber(*first, query.length) + 1;
    const std::int64_t earliest = PeriodStart(*first, query.length);
    std::vector<std::int64_t> starts;
    for (std::int64_t start = PeriodStart(*last, query.length);; start = PeriodStart(start - 1, query.length)) {
      starts.push_back(start);
      if (start <= earliest || starts.size() == kChartPeriods) break;
    }
    std::reverse(starts.begin(), starts.end());
    for (const std::int64_t start : starts) data.labels.push_back(PeriodLabel(start, query.length));
  }
  chart->drawn = data.labels.size();
  const std::int64_t first_drawn = PeriodNumber(*last, query.length) - static_cast<std::int64_t>(chart->drawn) + 1;
  std::vector<std::size_t> series_of;
  data.series = RankedSeries(doors.names(), visits, seconds, chart->drawn, &series_of);
  const auto add = [&](std::int64_t period, std::size_t door, Count period_visits, Count period_seconds) {
    const std::int64_t at = period - first_drawn;
    if (at < 0 || static_cast<std::uint64_t>(at) >= chart->drawn) return;
    AddTo(data.series[series_of[door]], static_cast<std::size_t>(at), period_visits, period_seconds);
  };
  if (holding) {
    for (const HeldRow& row : held) add(row.period, row.door, row.visits, row.seconds);
    chart->svg = DrawHistoryChart(data, title);
    return Status::Ok();
  }

  // The second reading, of the records the first one read: the same
  // gathering, with the doors of the first, of which the drawn periods are
  // taken.
  doors.Close();
  HistoryGatherer figures(query, &doors, [&](const Period& period, const std::vector<PeriodRow>& rows) {
    const std::int64_t number = PeriodNumber(period.first_day, query.length);
    for (const PeriodRow& row : rows) add(number, row.door, row.visits, row.seconds);
    return true;
  });
  std::uint64_t again = 0;
  if (Status read = GatherHistory(history, &figures, chart->records, &again); !read.ok()) {
    chart->records = again;
    return read;
  }
  if (again < chart->records) {
    chart->records = again;
    return Status::Error("it was shortened while it was read", Status::Code::kReadFailed);
  }
  figures.Finish();
  chart->svg = DrawHistoryChart(data, title);
  return Status::Ok();
}

}  // namespace zeb
