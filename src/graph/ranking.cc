#include "graph/ranking.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>

namespace zeb {
namespace {

// trunc(figure * scale) formed in double precision, capped at bar_width: a
// consistent record never exceeds it, one read differently the second time
// must not overflow.
int BarLength(const Ranking& ranking, std::uint32_t figure) {
  const double cells = static_cast<double>(figure) * static_cast<double>(ranking.scale);
  if (!(cells < static_cast<double>(ranking.bar_width))) return ranking.bar_width;
  return static_cast<int>(cells);
}

std::size_t ListedRows(std::int16_t max_rows) { return max_rows > 0 ? static_cast<std::size_t>(max_rows) : 0; }

}  // namespace

RankingBuilder::RankingBuilder(bool by_time, std::int16_t max_rows)
    : by_time_(by_time), listed_(ListedRows(max_rows)) {}

void RankingBuilder::Add(const DoorRecord& record) {
  const int name_length = static_cast<int>(record.NameText().size());
  ranking_.name_width = std::max(ranking_.name_width, name_length);

  const std::uint32_t a = EffectiveAccesses(record);
  const std::uint32_t seconds = record.total_seconds;
  // Explicit casts pin each rounding to single precision where it belongs.
  float value;
  if (by_time_) {
    const double time = static_cast<double>(static_cast<float>(seconds));
    value = static_cast<float>(time + (1.0 - 1.0 / static_cast<double>(a)));
  } else if (seconds > 0) {
    value = static_cast<float>(static_cast<double>(a) +
                               (1.0 - 1.0 / static_cast<double>(seconds)));
  } else {
    value = static_cast<float>(a);
  }
  listed_.Add(value);

  const auto accesses = static_cast<float>(a);
  if (accesses > ranking_.maximum) ranking_.maximum = accesses;
  // The average minutes are at most seconds / 60, and the maximum times 60
  // is exact in double precision: below it they cannot raise the maximum,
  // and the two divisions are skipped.
  if (static_cast<double>(seconds) < static_cast<double>(ranking_.maximum) * 60.0) return;
  // The seconds per access are cut to whole seconds before the minutes keep
  // their fraction.
  const auto minutes = static_cast<float>(static_cast<double>(seconds / a) / 60.0);
  if (minutes > ranking_.maximum) ranking_.maximum = minutes;
}

Ranking RankingBuilder::Finish() {
  Ranking ranking = std::move(ranking_);
  ranking_ = Ranking();
  ranking.listed = listed_.Finish();
  ranking.bar_width = kNameAndBarWidth - ranking.name_width;
  if (ranking.maximum > 0.0f) {
    ranking.scale = static_cast<float>(static_cast<double>(ranking.bar_width) /
                                       static_cast<double>(ranking.maximum));
  }
  return ranking;
}

int AccessesBarLength(const Ranking& ranking, const DoorRecord& record) {
  return BarLength(ranking, EffectiveAccesses(record));
}

int MinutesBarLength(const Ranking& ranking, const DoorRecord& record) {
  return BarLength(ranking, WholeAverageMinutes(record));
}

std::uint32_t WholeAverageMinutes(const DoorRecord& record) {
  return record.total_seconds / EffectiveAccesses(record) / 60u;
}

}  // namespace zeb
