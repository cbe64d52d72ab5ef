#include "graph/ranking.h"

#include <algorithm>
#include <cfloat>
#include <cstddef>
#include <cstdint>
#include <utility>

namespace zeb {
namespace {

// Every figure below is rounded to its type as it is formed: arithmetic
// carried out in greater precision (the x87 unit of a 32-bit x86 build
// without SSE2) ranks some doors differently from every other build.
static_assert(FLT_EVAL_METHOD == 0, "the ranking needs float and double arithmetic in their own precision "
                                    "(for 32-bit x86: -msse2 -mfpmath=sse)");

// trunc(figure * scale) formed in double precision, capped at bar_width: no
// record's figure exceeds the maximum the scale comes from, and the cap keeps
// any rounding from drawing a bar past its field.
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
  // A NUL at the width reached so far means a name no longer than that,
  // whatever follows it: only other names are measured.
  const auto width = static_cast<std::size_t>(ranking_.name_width);
  if (width < kNameSize && record.name[width] != 0) {
    ranking_.name_width = std::max(ranking_.name_width, static_cast<int>(record.NameText().size()));
  }

  const std::uint32_t a = EffectiveAccesses(record);
  const std::uint32_t seconds = record.total_seconds;
  // Explicit casts pin each rounding to single precision where it belongs.
  // The tie-break adds less than 1 and every rounding keeps order, so the
  // value is at most the main figure plus 1 rounded the same way: a door
  // that cannot be listed even so is not worked out further.
  const double figure = by_time_ ? static_cast<double>(static_cast<float>(seconds)) : static_cast<double>(a);
  if (listed_.Refuses(static_cast<float>(figure + 1.0))) {
    listed_.Skip();
  } else {
    float value;
    if (by_time_) {
      value = static_cast<float>(figure + (1.0 - 1.0 / static_cast<double>(a)));
    } else if (seconds > 0) {
      value = static_cast<float>(figure + (1.0 - 1.0 / static_cast<double>(seconds)));
    } else {
      value = static_cast<float>(a);
    }
    listed_.Add(value, record);
  }

  const auto accesses = static_cast<float>(a);
  if (accesses > ranking_.maximum) ranking_.maximum = accesses;
  // The average minutes are at most seconds / a / 60, and the maximum times
  // 60 a is exact in double precision (24 + 6 + 16 bits): below it they
  // cannot raise the maximum, and the two divisions are skipped.
  if (static_cast<double>(seconds) < static_cast<double>(ranking_.maximum) * 60.0 * static_cast<double>(a)) return;
  // The seconds per access are cut to whole seconds before the minutes keep
  // their fraction.
  const auto minutes = static_cast<float>(static_cast<double>(seconds / a) / 60.0);
  if (minutes > ranking_.maximum) ranking_.maximum = minutes;
}

Ranking RankingBuilder::Finish() {
  Ranking ranking = std::move(ranking_);
  ranking_ = Ranking();
  for (const auto& row : listed_.Finish()) ranking.listed.push_back(ListedDoor{row.entry, row.payload});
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

}  // namespace zeb
