#include "door/reports.h"

#include <optional>

#include "base/escape.h"
#include "platform/door_process.h"
#include "platform/environment.h"

namespace zeb {
namespace door {
namespace {

bool ReportsToStandardError() {
  const std::optional<std::string> setting = GetEnvironment("ZEB_DOOR_STDERR");
  if (setting && *setting == "1") return true;
  if (setting && *setting == "0") return false;
  return door_process::StandardErrorIsFile();
}

}  // namespace

Reports::Reports() : to_standard_error_(ReportsToStandardError()) {}

void Reports::Say(const std::string& message) const {
  door_process::ReportToSystemLog(message);
  if (to_standard_error_) door_process::WriteStandardError("zeb-door: " + message + door_process::LineEnd());
}

std::string Shown(std::string_view text) { return EscapeForTerminal(text); }

std::string AboutDoor(const std::string& name) { return "door \"" + Shown(name) + "\": "; }

}  // namespace door
}  // namespace zeb
