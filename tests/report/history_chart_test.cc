#include "report/history_chart.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "../platform/scratch_directory.h"
#include "../support/time_zone.h"
#include "doorlog/history_record.h"
#include "platform/file.h"
#include "report/history_report.h"
#include "report/periods.h"

namespace zeb {
namespace {

// Where `xml` is not a well-formed XML document, the first reason why; ""
// where it is. Enough of XML 1.0 for what the chart writes: the
// declaration, elements, attributes, character data and the predefined and
// numeric references, every character one that XML allows.
class XmlChecker {
 public:
  explicit XmlChecker(std::string_view xml) : xml_(xml) {}

  std::string Problem() {
    if (xml_.substr(0, 5) == "<?xml") {
      at_ = xml_.find("?>");
      if (at_ == std::string_view::npos) return "an unclosed declaration";
      at_ += 2;
    }
    std::vector<std::string> open;
    bool had_root = false;
    while (at_ < xml_.size() && problem_.empty()) {
      if (xml_[at_] != '<') {
        const std::size_t start = at_;
        at_ = std::min(xml_.find('<', at_), xml_.size());
        Text(xml_.substr(start, at_ - start), open.empty());
      } else if (xml_.substr(at_, 2) == "</") {
        at_ += 2;
        const std::string name = Name();
        if (open.empty() || open.back() != name) return "</" + name + "> closes nothing open";
        open.pop_back();
        Expect('>');
      } else {
        ++at_;
        if (had_root && open.empty()) return "a second root element";
        had_root = true;
        const std::string name = Name();
        Attributes();
        if (xml_.substr(at_, 2) == "/>") {
          at_ += 2;
        } else {
          Expect('>');
          open.push_back(name);
        }
      }
    }
    if (problem_.empty() && !open.empty()) problem_ = "<" + open.back() + "> is never closed";
    if (problem_.empty() && !had_root) problem_ = "no root element";
    return problem_;
  }

 private:
  void Fail(const std::string& why) {
    if (problem_.empty()) problem_ = why + " at byte " + std::to_string(at_);
  }
  void Expect(char c) {
    if (at_ < xml_.size() && xml_[at_] == c) {
      ++at_;
    } else {
      Fail(std::string("no '") + c + "'");
    }
  }
  void Spaces() {
    while (at_ < xml_.size() && (xml_[at_] == ' ' || xml_[at_] == '\n' || xml_[at_] == '\t' || xml_[at_] == '\r')) {
      ++at_;
    }
  }
  static bool NameCharacter(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == ':' || c == '-' || c == '.';
  }
  std::string Name() {
    const std::size_t start = at_;
    while (at_ < xml_.size() && NameCharacter(xml_[at_])) ++at_;
    if (at_ == start || std::isdigit(static_cast<unsigned char>(xml_[start])) || xml_[start] == '-') Fail("no name");
    return std::string(xml_.substr(start, at_ - start));
  }
  void Attributes() {
    std::set<std::string> names;
    for (;;) {
      const std::size_t before = at_;
      Spaces();
      if (at_ >= xml_.size() || xml_[at_] == '>' || xml_[at_] == '/' || !problem_.empty()) return;
      if (at_ == before) return Fail("no space before an attribute");
      const std::string name = Name();
      if (!names.insert(name).second) Fail("attribute " + name + " twice");
      Spaces();
      Expect('=');
      Spaces();
      const char quote = at_ < xml_.size() ? xml_[at_] : '\0';
      if (quote != '"' && quote != '\'') return Fail("an unquoted value");
      const std::size_t end = xml_.find(quote, ++at_);
      if (end == std::string_view::npos) return Fail("an unclosed value");
      const std::string_view value = xml_.substr(at_, end - at_);
      if (value.find('<') != std::string_view::npos) Fail("a '<' in a value");
      Text(value, false);
      at_ = end + 1;
    }
  }
  // Character data or a value: characters XML allows, each '&' a reference.
  void Text(std::string_view text, bool outside_root) {
    for (std::size_t i = 0; i < text.size() && problem_.empty();) {
      if (text[i] == '&') {
        const std::size_t end = text.find(';', i);
        if (end == std::string_view::npos || !Reference(text.substr(i + 1, end - i - 1))) Fail("a bad reference");
        i = end + 1;
        continue;
      }
      std::uint32_t code = 0;
      const std::size_t length = Decode(text.substr(i), &code);
      if (length == 0 || !Allowed(code)) return Fail("a character XML does not allow");
      if (outside_root && code != ' ' && code != '\n' && code != '\t' && code != '\r') {
        return Fail("text outside the root element");
      }
      i += length;
    }
  }
  static bool Allowed(std::uint32_t code) {
    return code == 0x9 || code == 0xA || code == 0xD || (code >= 0x20 && code <= 0xD7FF) ||
           (code >= 0xE000 && code <= 0xFFFD) || (code >= 0x10000 && code <= 0x10FFFF);
  }
  static bool Reference(std::string_view name) {
    if (name == "amp" || name == "lt" || name == "gt" || name == "quot" || name == "apos") return true;
    if (name.size() < 2 || name[0] != '#') return false;
    const bool hex = name[1] == 'x';
    const std::string digits(name.substr(hex ? 2 : 1));
    if (digits.empty() || digits.size() > 6 ||
        digits.find_first_not_of(hex ? "0123456789abcdefABCDEF" : "0123456789") != std::string::npos) {
      return false;
    }
    return Allowed(static_cast<std::uint32_t>(std::stoul(digits, nullptr, hex ? 16 : 10)));
  }
  // The length of the well-formed UTF-8 sequence at the start of `text`
  // (0 for none), its code point in *code.
  static std::size_t Decode(std::string_view text, std::uint32_t* code) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const std::size_t length = byte(0) < 0x80 ? 1 : byte(0) >= 0xF0 ? 4 : byte(0) >= 0xE0 ? 3 : byte(0) >= 0xC0 ? 2 : 0;
    if (length == 0 || length > text.size() || byte(0) >= 0xF5) return 0;
    *code = length == 1 ? byte(0) : byte(0) & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i) {
      if ((byte(i) & 0xC0) != 0x80) return 0;
      *code = (*code << 6) | (byte(i) & 0x3F);
    }
    constexpr std::uint32_t kLeast[5] = {0, 0, 0x80, 0x800, 0x10000};
    if (*code < kLeast[length] || (*code >= 0xD800 && *code <= 0xDFFF)) return 0;
    return length;
  }

  std::string_view xml_;
  std::size_t at_ = 0;
  std::string problem_;
};

TEST(HistoryChartTest, TheCheckerRefusesWhatIsNotWellFormed) {
  for (const std::string_view bad :
       {"<svg><g></svg>", "<svg a=\"<\"/>", "<svg>&</svg>", "<svg>\x01</svg>", "<svg>\xC0\x80</svg>",
        "<svg>\xEF\xBF\xBF</svg>", "<svg/><svg/>", "<svg a=\"1\" a=\"2\"/>", "<svg>&#1;</svg>", "x<svg/>"}) {
    EXPECT_NE(XmlChecker(bad).Problem(), "") << bad;
  }
  EXPECT_EQ(XmlChecker("<?xml version=\"1.0\"?>\n<svg a='&lt;&#x20;'>\xC3\xA9<g/></svg>\n").Problem(), "");
}

std::size_t Occurrences(std::string_view text, std::string_view part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string_view::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

// `days` periods of a day each, from 2026-01-01 for a year's worth or fewer.
std::vector<Period> Days(int days) {
  constexpr int kMonthDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  std::vector<Period> periods;
  for (int month = 0, day = 1; static_cast<int>(periods.size()) < days; ++day) {
    if (day > kMonthDays[month]) {
      day = 1;
      ++month;
    }
    std::string label = "2026-00-00";
    label[5] += static_cast<char>((month + 1) / 10);
    label[6] += static_cast<char>((month + 1) % 10);
    label[8] += static_cast<char>(day / 10);
    label[9] += static_cast<char>(day % 10);
    const std::int64_t first = 20454 + static_cast<std::int64_t>(periods.size());
    periods.push_back({label, first, first});
  }
  return periods;
}

// A table of `doors` doors named `names` (then "Door N") over `periods`,
// door d visited d + 1 times for d minutes in every period but those
// skipped (every `gap`th one when gap is not 0).
HistoryTable Table(PeriodLength length, std::vector<Period> periods, std::size_t doors,
                   std::vector<std::string> names = {}, std::size_t gap = 0) {
  HistoryTable table;
  table.length = length;
  table.periods = std::move(periods);
  for (std::size_t door = 0; door < doors; ++door) {
    table.doors.push_back(door < names.size() ? names[door] : "Door " + std::to_string(door));
  }
  for (std::size_t period = 0; period < table.periods.size(); ++period) {
    if (gap != 0 && period % gap == gap - 1) continue;
    for (std::size_t door = 0; door < doors; ++door) table.rows.push_back({period, door, door + 1, door * 60, 0, false});
  }
  return table;
}

// The x of each period label under the chart (an element whose whole text
// is the label), by label.
std::vector<std::pair<double, std::string>> LabelPositions(const std::string& svg, const HistoryTable& table) {
  std::vector<std::pair<double, std::string>> positions;
  for (const Period& period : table.periods) {
    const std::size_t end = svg.find(">" + period.label + "</text>");
    if (end == std::string::npos) continue;
    const std::size_t x = svg.rfind(" x=\"", end);
    positions.emplace_back(std::stod(svg.substr(x + 4)), period.label);
  }
  return positions;
}

TEST(HistoryChartTest, ChartsEachKindOfTableAsAWellFormedDocument) {
  const std::string hostile = std::string("<&>\"'\x01\x1b]0;x\x07\\\x84\xff");
  const std::vector<Period> weeks = {{"2026-W01", 20454, 20460}, {"2026-W02", 20461, 20467},
                                     {"2026-W03", 20468, 20474}, {"2026-W04", 20475, 20481}};
  struct Case {
    std::string what;
    HistoryTable table;
    std::string title;
    std::vector<std::string> shown;      // each somewhere in the document
    std::vector<std::string> not_shown;  // none anywhere in it
    std::size_t lines;                   // polylines per panel
    std::size_t bars;                    // bars per panel
  };
  std::vector<Case> cases = {
      {"hostile name and title", Table(PeriodLength::kWeek, weeks, 2, {hostile, "Chess"}, 2),
       std::string("T<\x01\xff\xEF\xBF\xBF", 7),
       {"&lt;&amp;&gt;&quot;&apos;\\x01\\x1b]0;x\\x07\\\\\xC3\xA4\xC2\xA0", "T&lt;\\x01\\xff\\xef\\xbf\\xbf</title>",
        "Chess", "2026-W01", "Visits per week", "Minutes per week"},
       {"\x1b", "<&"},
       2,
       0},
      {"more doors than are drawn one by one", Table(PeriodLength::kMonth, Days(3), 11),
       "Doors",
       {"Door 10", "Door 3", "other doors (3)", "stroke-dasharray"},
       {">Door 2<", ">Door 1<", ">Door 0<"},
       9,
       0},
      {"a single period", Table(PeriodLength::kWhole, {{"2026-01-01..2026-03-31", 20454, 20543}}, 3),
       "Quarter",
       {"2026-01-01..2026-03-31", ">3<", ">2.0<", "Door 0"},
       {},
       0,
       3},
      {"a year of days, every third day without visits", Table(PeriodLength::kDay, Days(365), 5, {}, 3),
       "Year",
       {"Visits per day", "2026-01-01"},
       {},
       5,
       0},
      {"no periods", Table(PeriodLength::kDay, {}, 0), "Empty", {"Nothing to show"}, {}, 0, 0},
      {"periods without rows", Table(PeriodLength::kWeek, weeks, 0), "Empty", {"Nothing to show"}, {}, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string svg = BuildHistoryChart(c.table, c.title);
    EXPECT_EQ(XmlChecker(svg).Problem(), "");
    EXPECT_EQ(svg.substr(0, 38), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>");
    EXPECT_NE(svg.find("viewBox=\"0 0 960 "), std::string::npos);
    for (const std::string_view absent : {"<script", "href", "url(", "@import", "<style"}) {
      EXPECT_EQ(svg.find(absent), std::string::npos) << absent;
    }
    for (const std::string& part : c.shown) EXPECT_NE(svg.find(part), std::string::npos) << part;
    for (const std::string& part : c.not_shown) EXPECT_EQ(svg.find(part), std::string::npos) << part;
    EXPECT_EQ(Occurrences(svg, "<polyline"), 2 * c.lines);
    EXPECT_EQ(Occurrences(svg, "<rect"), 1 + 2 * c.bars);  // the background, then the bars
    if (c.lines + c.bars != 0) {
      EXPECT_EQ(Occurrences(svg, "dy=\"4\">0</text>"), 2u);  // each panel's y axis
    }
    // Every line has a point in every period, an empty one at zero.
    for (std::size_t at = svg.find("points=\""); at != std::string::npos; at = svg.find("points=\"", at + 1)) {
      const std::string points = svg.substr(at, svg.find('"', at + 8) - at);
      EXPECT_EQ(Occurrences(points, ","), c.table.periods.size());
    }
    // The period labels shown stand apart: 0.6 em of 11 px a character,
    // and a gap.
    const auto labels = LabelPositions(svg, c.table);
    for (std::size_t i = 1; i < labels.size(); ++i) {
      EXPECT_GE(labels[i].first - labels[i - 1].first, 6.6 * labels[i].second.size() + 8)
          << labels[i - 1].second << " and " << labels[i].second;
    }
    EXPECT_EQ(BuildHistoryChart(c.table, c.title), svg);
  }
}

// `count` periods of a day each from 2026-01-01, each labelled as a span
// is (the longest label a table has).
std::vector<Period> LongLabelledDays(std::size_t count) {
  std::vector<Period> periods;
  for (std::size_t at = 0; at < count; ++at) {
    const std::int64_t day = 20454 + static_cast<std::int64_t>(at);
    periods.push_back({IsoDateText(day) + ".." + IsoDateText(day + 1), day, day});
  }
  return periods;
}

TEST(HistoryChartTest, ALongSpanDrawsItsLastPeriodsWithItsDoorsRankedOverAll) {
  constexpr std::size_t kPeriods = kChartPeriods + 144;
  HistoryTable table;
  table.length = PeriodLength::kDay;
  table.periods = LongLabelledDays(kPeriods);
  table.doors = {"Early", "Late"};
  // Early has more visits, all in periods that are not drawn.
  for (std::size_t period = 0; period < kPeriods; ++period) {
    table.rows.push_back({period, period < 144 ? 0u : 1u, period < 144 ? 10u : 1u, 60, 0, false});
  }
  const std::string svg = BuildHistoryChart(table, "Doors");
  EXPECT_EQ(XmlChecker(svg).Problem(), "");
  for (std::size_t at = svg.find("points=\""); at != std::string::npos; at = svg.find("points=\"", at + 1)) {
    EXPECT_EQ(Occurrences(svg.substr(at, svg.find('"', at + 8) - at), ","), kChartPeriods);
  }
  EXPECT_NE(svg.find(">" + table.periods[144].label + " to " + table.periods.back().label + "</text>"),
            std::string::npos);
  EXPECT_EQ(svg.find(table.periods[143].label), std::string::npos);
  // Ranked first, drawn first in the legend, though flat at zero.
  EXPECT_LT(svg.find(">Early</text>"), svg.find(">Late</text>"));
}

// The largest chart: the most series, the longest names and labels, the
// largest figures, with and without the markers (drawn where each period
// is 6 pixels wide or more), and more periods than are drawn.
TEST(HistoryChartTest, AChartIsNeverLongerThanItsBound) {
  const std::string name(20, '"');  // each &quot; in the document
  for (const std::size_t periods : {std::size_t{142}, std::size_t{143}, kChartPeriods, std::size_t{5000}}) {
    SCOPED_TRACE(periods);
    HistoryTable table;
    table.length = PeriodLength::kDay;
    table.periods = LongLabelledDays(periods);
    for (std::size_t door = 0; door < 30; ++door) {
      table.doors.push_back(name.substr(0, 18) + std::to_string(door % 10) + "\"");
    }
    for (std::size_t period = 0; period < periods; ++period) {
      for (std::size_t door = 0; door < table.doors.size(); ++door) {
        table.rows.push_back({period, door, std::uint64_t{1} << 62 | period, std::uint64_t{1} << 62 | door, 0, false});
      }
    }
    const std::string svg = BuildHistoryChart(table, std::string(200, '<'));
    EXPECT_EQ(XmlChecker(svg).Problem(), "");
    EXPECT_LE(svg.size(), kMostChartBytes);
  }
}

// A history file's chart, from one reading or two, is the chart of the
// table of all its records.
class HistoryFileChartTest : public ScratchDirectoryTest<::testing::Test> {
 protected:
  HistoryFileChartTest() : ScratchDirectoryTest("zeb-chart-") {}

  // The periods are local days: these run in UTC.
  void SetUp() override {
    ScratchDirectoryTest::SetUp();
    ASSERT_TRUE(testing::SetTimeZone("UTC0"));
  }

  void Write(const std::vector<HistoryRecord>& records) {
    std::string bytes;
    for (const HistoryRecord& record : records) {
      const HistoryBytes encoded = EncodeHistoryRecord(record);
      bytes.append(encoded.begin(), encoded.end());
    }
    bytes += "torn";
    ASSERT_TRUE(history_.Open(directory_, "ZEB.CFH", File::Mode::kCreateExclusive).ok());
    ASSERT_TRUE(history_.WriteAt(0, bytes.data(), bytes.size()).ok());
  }

  File history_;
};

HistoryRecord Visit(std::int64_t time, const std::string& name, HistoryKind kind, std::uint32_t seconds = 0) {
  HistoryRecord record;
  record.time = time;
  std::copy(name.begin(), name.end(), record.name.begin());
  record.kind = static_cast<std::uint8_t>(kind);
  record.seconds = seconds;
  return record;
}

TEST_F(HistoryFileChartTest, AHistoryChartsAsTheTableOfAllItsRecords) {
  constexpr std::int64_t kStart = 1767268800;  // 2026-01-01 12:00 UTC
  constexpr std::int64_t kDay = 86400;
  struct Case {
    std::string what;
    std::vector<HistoryRecord> records;
    PeriodLength length;
    std::int64_t periods;  // in the span
  };
  std::vector<Case> cases;
  {
    // Twelve doors over a month, visits a few minutes long.
    std::vector<HistoryRecord> month;
    for (std::int64_t at = 0; at < 3000; ++at) {
      const std::string door = "Door " + std::to_string(at * 7 % 12);
      month.push_back(Visit(kStart + at * 900, door, HistoryKind::kIn));
      month.push_back(Visit(kStart + at * 900 + 300, at % 2 ? door : "DOOR " + door.substr(5), HistoryKind::kOut,
                            static_cast<std::uint32_t>(at % 600)));
    }
    cases.push_back({"a month, by day", month, PeriodLength::kDay, 32});
    cases.push_back({"a month, whole", month, PeriodLength::kWhole, 1});
  }
  {
    // 600 doors every day for 100 days: more rows than the first reading
    // holds, so the file is read again.
    std::vector<HistoryRecord> wide;
    for (std::int64_t day = 0; day < 100; ++day) {
      for (std::int64_t door = 0; door < 600; ++door) {
        wide.push_back(Visit(kStart + day * kDay + door, "Door " + std::to_string((door * 7 + day) % 600),
                             HistoryKind::kIn));
      }
    }
    cases.push_back({"many doors a day", wide, PeriodLength::kDay, 100});
  }
  {
    // A door a day for longer than a chart draws.
    std::vector<HistoryRecord> years;
    for (std::int64_t day = 0; day < 1000; ++day) {
      years.push_back(Visit(kStart + day * kDay, "Door " + std::to_string(day % 20), HistoryKind::kIn));
    }
    cases.push_back({"years of days", years, PeriodLength::kDay, 1000});
    cases.push_back({"years of weeks", years, PeriodLength::kWeek, 144});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    history_ = File();
    std::filesystem::remove(directory_path_ + "/ZEB.CFH");
    Write(c.records);
    HistoryQuery query;
    query.length = c.length;
    HistoryTableGatherer table(query);
    for (const HistoryRecord& record : c.records) table.Add(record);
    HistoryChart chart;
    ASSERT_TRUE(ChartHistory(history_, query, "Doors", &chart).ok());
    EXPECT_EQ(chart.svg, BuildHistoryChart(table.Finish(), "Doors"));
    EXPECT_EQ(chart.records, c.records.size());
    EXPECT_EQ(chart.periods, c.periods);
    EXPECT_EQ(chart.drawn, std::min<std::size_t>(static_cast<std::size_t>(c.periods), kChartPeriods));
    EXPECT_FALSE(chart.left_out.any());
  }
}

}  // namespace
}  // namespace zeb
