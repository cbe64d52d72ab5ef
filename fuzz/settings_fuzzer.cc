// The settings reader on arbitrary bytes, and the graph drawn with whatever
// it read. Beyond the sanitizers' checks, each run holds the reader's
// contract: colour strings of at most 19 bytes with no NUL, scan lengths
// within 0 to 19, a graph file name that is one word.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_input.h"
#include "doorlog/door_record.h"
#include "graph/display_settings.h"
#include "graph/graph_writer.h"
#include "graph/ranking.h"

namespace {

using zeb::fuzz::Check;
using zeb::fuzz::TakeUpToNul;


bool IsCSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Whether text mode leaves a word: anything but white space before a Ctrl-Z.
bool HoldsAWord(std::string_view bytes) {
  for (const char c : bytes) {
    if (c == '\x1A') return false;
    if (!IsCSpace(c)) return true;
  }
  return false;
}

void CheckColor(const std::string& text, const int* length) {
  Check(text.size() <= static_cast<std::size_t>(zeb::kMaxColorLength));
  Check(text.find('\0') == std::string::npos);
  if (length != nullptr) Check(*length >= 0 && *length <= zeb::kMaxColorLength);
}

zeb::DoorRecord Door(std::string_view name, std::uint16_t accesses, std::uint32_t seconds) {
  zeb::DoorRecord record = zeb::NewRecord(name);
  record.times_accessed = accesses;
  record.total_seconds = seconds;
  record.SetLastUsed("7/4/123");
  return record;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::optional<zeb::DisplaySettings> settings = zeb::ParseSettings(bytes);
  Check(settings.has_value() == HoldsAWord(bytes));
  if (!settings) return 0;

  Check(!settings->graph_file.empty());
  for (const char c : settings->graph_file) Check(!IsCSpace(c));
  CheckColor(settings->heading_color, &settings->heading_len);
  CheckColor(settings->name_color, nullptr);
  CheckColor(settings->accesses_color, &settings->accesses_len);
  CheckColor(settings->last_used_color, nullptr);
  CheckColor(settings->minutes_color, &settings->minutes_len);
  CheckColor(settings->closing_color, nullptr);

  const std::vector<zeb::DoorRecord> log = {
      Door("Chess", 4, 2700), Door("Weekend Chess Tourna", 0, 0), Door("Trade", 65535, 4294967295u)};
  zeb::RankingBuilder builder(settings->RanksByTime(), settings->max_rows);
  for (const zeb::DoorRecord& record : log) builder.Add(record);
  const zeb::Ranking ranking = builder.Finish();
  const std::string graph = zeb::BuildGraph(*settings, ranking);
  Check(graph.size() >= 3 && graph.compare(graph.size() - 3, 3, " \r\n") == 0);
  return 0;
}
