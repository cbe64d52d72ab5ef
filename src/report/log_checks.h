// The damage zeb-log --check reports, record by record.
#ifndef ZEB_REPORT_LOG_CHECKS_H_
#define ZEB_REPORT_LOG_CHECKS_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>

#include "report/log_entry.h"

namespace zeb {

// Damage that readers of the log work around but a sysop should know of: a
// torn last record, a name without its NUL, a name that an earlier record
// already answers to, a visit open for more than a day at `now`. Records
// are added in the log's order. To tell a name an earlier record answers to,
// the checker keeps the first record of every name: its memory grows with
// the number of different names in the log, not with the log's length.
class LogChecker {
 public:
  explicit LogChecker(std::int64_t now) : now_(now) {}

  // Appends a line to *out for each problem of `entry`, the next record of
  // the log, and returns how many it found. Names in the lines are shown as
  // EscapeControls shows them. Of each kind of problem only the first
  // kShownPerKind get a line of their own (a zeroed stretch of a damaged
  // log would otherwise give a line per record); Finish() counts the rest.
  std::size_t Add(const LogEntry& entry, std::string* out);

  // Appends, for each kind of problem found more often than it was shown, a
  // line with the number of records left unshown.
  void Finish(std::string* out) const;

  static constexpr std::uint64_t kShownPerKind = 100;

 private:
  enum Kind { kTorn, kNoNul, kDuplicate, kLongVisit, kKinds };
  std::int64_t now_;
  std::uint64_t found_[kKinds] = {};
  std::unordered_map<std::string, std::uint64_t> first_with_name_;
};

}  // namespace zeb

#endif  // ZEB_REPORT_LOG_CHECKS_H_
