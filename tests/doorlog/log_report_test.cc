#include "doorlog/log_report.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace zeb {
namespace {

LogEntry Entry(std::uint64_t number, std::string_view name, std::int32_t start, std::uint16_t accesses,
               std::uint32_t seconds, std::string_view last_used) {
  LogEntry entry;
  entry.record_number = number;
  entry.record = NewRecord(name);
  entry.record.start_time = start;
  entry.record.times_accessed = accesses;
  entry.record.total_seconds = seconds;
  entry.record.SetLastUsed(last_used);
  return entry;
}

TEST(LogReportTest, SplitLogKeepsATornLastRecordCompletedWithZeroBytes) {
  const RecordBytes chess = EncodeRecord(Entry(0, "Chess", 0, 4, 2700, "7/4/123").record);
  std::string bytes(chess.begin(), chess.end());
  bytes += std::string(chess.begin(), chess.begin() + 27);  // a second record torn in its count
  const std::vector<LogEntry> entries = SplitLog(bytes);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].size, kRecordSize);
  EXPECT_EQ(entries[1].record_number, 1u);
  EXPECT_EQ(entries[1].size, 27u);
  EXPECT_EQ(entries[1].record.NameText(), "Chess");
  EXPECT_EQ(entries[1].record.times_accessed, 4u);  // byte 26 read, byte 27 zero
  EXPECT_EQ(entries[1].record.total_seconds, 0u);
  EXPECT_TRUE(SplitLog("").empty());
}

TEST(LogReportTest, Cp437BytesMapOneToOneOntoUnicode) {
  struct Case {
    std::string cp437;
    std::string utf8;
  } const cases[] = {
      {"Door 7", "Door 7"},
      {"\x01\x1B\x7F", "\x01\x1B\x7F"},      // control bytes stay control characters
      {"\x80", "\xC3\x87"},                  // U+00C7
      {"\x84rger", "\xC3\xA4rger"},          // U+00E4
      {"\x9E", "\xE2\x82\xA7"},              // U+20A7
      {"\xB0\xDB\xDC\xDF", "\xE2\x96\x91\xE2\x96\x88\xE2\x96\x84\xE2\x96\x80"},
      {"\xE1", "\xC3\x9F"},                  // U+00DF
      {"\xFE\xFF", "\xE2\x96\xA0\xC2\xA0"},  // U+25A0, U+00A0
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cp437);
    EXPECT_EQ(Cp437ToUtf8(c.cp437), c.utf8);
  }
  std::set<std::string> seen;
  for (int byte = 0; byte < 256; ++byte) seen.insert(Cp437ToUtf8(std::string(1, static_cast<char>(byte))));
  EXPECT_EQ(seen.size(), 256u);
}

TEST(LogReportTest, EscapeControlsShowsEveryControlByteAndBackslash) {
  EXPECT_EQ(EscapeControls("a\\b"), "a\\\\b");
  EXPECT_EQ(EscapeControls(std::string("\0\x1B[1m\r\n\x7F", 8)), "\\x00\\x1b[1m\\x0d\\x0a\\x7f");
  EXPECT_EQ(EscapeControls("\xC3\xA4"), "\xC3\xA4");
}

TEST(LogReportTest, CsvQuotesOnlyFieldsThatNeedIt) {
  struct Case {
    std::string name;
    std::string field;
  } const cases[] = {
      {"Chess", "Chess"},
      {"Trade, Wars", "\"Trade, Wars\""},
      {"Say \"hi\"", "\"Say \"\"hi\"\"\""},
      {"a\rb", "a\\x0db"},  // a control byte is escaped, so needs no quotes
      {"x\\", "x\\\\"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(FormatCsv({Entry(0, c.name, -5, 0, 150, "7/4/123")}),
              "record,name,start_time,times_accessed,effective_accesses,total_seconds,average_minutes,"
              "last_used\r\n0," + c.field + ",-5,0,1,150,2,7/4/123\r\n");
  }
}

TEST(LogReportTest, JsonHoldsEveryFieldWithItsTextEscaped) {
  EXPECT_EQ(FormatJson({}), "[]\n");
  LogEntry torn = Entry(1, "Q\"\\\x01\x84", 0, 3, 3600, "12/31/999");
  torn.size = 30;
  EXPECT_EQ(FormatJson({Entry(0, "Chess", 1688472000, 4, 2700, "7/4/123"), torn}),
            "[\n"
            "  {\"record\": 0, \"name\": \"Chess\", \"start_time\": 1688472000, \"times_accessed\": 4, "
            "\"effective_accesses\": 4, \"total_seconds\": 2700, \"average_minutes\": 11, \"last_used\": "
            "\"7/4/123\", \"torn\": false},\n"
            "  {\"record\": 1, \"name\": \"Q\\\"\\\\\\u0001\xC3\xA4\", \"start_time\": 0, \"times_accessed\": 3, "
            "\"effective_accesses\": 3, \"total_seconds\": 3600, \"average_minutes\": 20, \"last_used\": "
            "\"12/31/999\", \"torn\": true}\n"
            "]\n");
}

TEST(LogReportTest, TableShowsRecordsAndOpenVisitsInUtc) {
  EXPECT_EQ(FormatTable({Entry(0, "\x84rger", 1688472000, 0, 59, "7/4/123")}),
            "Record  Door                   Accesses    Seconds  Avg min  Last used  Visit open since (UTC)\n"
            "     0  \xC3\xA4rger                         0         59        0  7/4/123    2023-07-04 12:00:00\n");
}

TEST(LogReportTest, CheckLogReportsEachKindOfDamage) {
  const std::int64_t now = 1688472000;  // 2023-07-04 12:00:00 UTC
  LogEntry no_nul = Entry(2, "", 0, 1, 0, "");
  no_nul.record.name.fill('N');
  LogEntry torn = Entry(4, "Torn", 0, 0, 0, "");
  torn.size = 12;
  struct Case {
    std::string what;
    std::vector<LogEntry> entries;
    std::vector<std::string> problems;
  } const cases[] = {
      {"a sound log", {Entry(0, "Chess", static_cast<std::int32_t>(now - 86400), 1, 0, "")}, {}},
      {"a torn last record", {torn}, {"record 4 (Torn): torn, only 12 of 41 bytes"}},
      {"a name without its NUL", {no_nul},
       {"record 2 (" + std::string(22, 'N') + "): the name has no NUL within its first 21 bytes"}},
      {"a name an earlier record answers to",
       {Entry(0, "Chess", 0, 1, 0, ""), Entry(1, "Poker", 0, 1, 0, ""), Entry(2, "CHESS", 0, 1, 0, "")},
       {"record 2 (CHESS): record 0 already has this name, so this one is never updated"}},
      {"a visit open for more than a day",
       {Entry(0, "Chess\x1B", static_cast<std::int32_t>(now - 3 * 86400 - 1), 1, 0, "")},
       {"record 0 (Chess\\x1b): a visit has been open since 2023-07-01 11:59:59 UTC, 3 days"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(CheckLog(c.entries, now), c.problems);
  }
}

}  // namespace
}  // namespace zeb
