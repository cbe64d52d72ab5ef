#include "door/wrapper.h"

#include <optional>
#include <utility>

#include "door/door_command.h"
#include "door/reports.h"
#include "door/zeb_program.h"
#include "platform/console.h"
#include "platform/door_process.h"

namespace zeb {
namespace door {
namespace {

// The two ends of the visit: zeb NAME IN and zeb NAME OUT, each failure
// reported with what zeb said.
class ZebRecords : public door_process::VisitSteps {
 public:
  ZebRecords(std::optional<ZebProgram> zeb, std::string name, const Reports& reports)
      : zeb_(std::move(zeb)), name_(std::move(name)), reports_(reports) {}

  bool Open() override { return Record("IN"); }
  void Close() override { (void)Record("OUT"); }
  // What the platform says holds paths and the system's words: all shown
  // escaped.
  void Report(const std::string& message) override { reports_.Say(AboutDoor(name_) + Shown(message)); }
  // The words RunWatcher rebuilds these steps from. A zeb that runs from a
  // directory checked for root is not handed over: its path alone is not
  // what was checked.
  Handover HandOver() const override {
    if (!zeb_ || zeb_->program.directory != nullptr) return {};
    return {{zeb_->program.path, name_, reports_.to_standard_error() ? "1" : "0"}, reports_.to_standard_error()};
  }

 private:
  bool Record(const std::string& action) {
    if (!zeb_) return false;
    door_process::Finished finished;
    const Status ran = door_process::RunDetached(zeb_->program, {name_, action}, &finished);
    if (ran.ok() && finished.status == 0) return true;
    std::string message = AboutDoor(name_) + Shown(zeb_->program.path) + " " + action;
    if (!ran.ok()) {
      message += " could not be started: " + Shown(ran.message());
    } else {
      message += " failed with exit status " + std::to_string(finished.status);
      if (!finished.said.empty()) message += ": " + Shown(finished.said);
    }
    // An OUT after a failed IN could count the hours of a visit left open
    // long ago: the visit stays unrecorded.
    if (action == "IN") message += "; the visit is not recorded";
    reports_.Say(message);
    return false;
  }

  std::optional<ZebProgram> zeb_;
  std::string name_;
  const Reports& reports_;
};

// The words of ZebRecords::HandOver, last on a watcher's command line.
constexpr std::size_t kHandedOverWords = 3;

}  // namespace

std::optional<int> RunWatcher(const Invocation& invocation) {
  const std::vector<CommandWord>& words = invocation.words;
  if (words.size() < 2 + kHandedOverWords || words[1].value != door_process::kWatcherWord) return std::nullopt;
  const std::size_t handed_over = words.size() - kHandedOverWords;
  const Reports reports(words[handed_over + 2].value == "1");
  ZebProgram zeb;
  zeb.program.path = words[handed_over].value;
  ZebRecords records(std::move(zeb), words[handed_over + 1].value, reports);
  const std::vector<CommandWord> platform_words(words.begin() + 2,
                                                words.begin() + static_cast<std::ptrdiff_t>(handed_over));
  return door_process::RunWatcher(platform_words, records);
}

int RunWrapper(const Invocation& invocation) {
  if (const std::optional<int> watched = RunWatcher(invocation)) return *watched;
  const std::vector<CommandWord>& words = invocation.words;
  const std::string usage_line = std::string(kUsage) + door_process::LineEnd();
  if (words.size() == 2 && words[1].value == "--help") return WriteStandardOutput(usage_line) ? 0 : 1;
  // No word at all is someone trying the wrapper at a terminal, not a board
  // running a door (that gives at least the door's name): the usage goes to
  // standard error whatever it is.
  if (words.size() <= 1) {
    door_process::WriteStandardError(usage_line);
    return kExitUsage;
  }
  const Reports reports;
  const std::string name = words[1].value;
  std::size_t at = 2;
  if (at < words.size() && words[at].value == "--") ++at;
  if (at >= words.size()) {
    reports.Say(kUsage);
    return kExitUsage;
  }
  // A door that cannot be started is reported here, rather than by the
  // system on the caller's screen, and no visit is counted for it.
  const DoorLookup lookup = FindDoor(invocation, at, name);
  if (!lookup.found) {
    reports.Say(lookup.message);
    return lookup.exit_status;
  }
  std::string message;
  std::optional<ZebProgram> zeb = FindZeb(name, &message);
  if (!zeb) reports.Say(message);

  ZebRecords records(std::move(zeb), name, reports);
  const door_process::VisitEnd end = door_process::RunVisit(lookup.door, records);
  if (end.end_signal != 0) door_process::EndBySignal(end.end_signal);
  return end.status;
}

}  // namespace door
}  // namespace zeb
