#include "main/run.h"

#include <optional>
#include <string_view>

#include "doorlog/door_log.h"
#include "doorlog/door_record.h"
#include "platform/clock.h"
#include "platform/environment.h"
#include "platform/file.h"
#include "platform/file_search.h"

namespace zeb {
namespace {

constexpr std::string_view kSettingsName = "ZEB.CF";
constexpr const char* kSyntaxMessage = "Syntax: ZEB \"doorname\" IN|OUT|RESET|SET [NOGRAPH]\r\n";

// The program's files, all named after the settings file and so all in its
// directory.
struct ProgramPaths {
  std::string settings;
  std::string log;        // settings + "L"
  std::string temporary;  // settings + "$"
};

ProgramPaths PathsFor(std::string settings) {
  ProgramPaths paths;
  paths.log = settings + "L";
  paths.temporary = settings + "$";
  paths.settings = std::move(settings);
  return paths;
}

// ZEB, when set at all, is used as it stands (a directory with its trailing
// separator); otherwise the settings file is searched for.
std::optional<std::string> LocateSettings() {
  if (const std::optional<std::string> directory = GetEnvironment("ZEB")) {
    return *directory + std::string(kSettingsName);
  }
  return FindInCurrentDirectoryOrPath(kSettingsName, GetEnvironment("PATH"));
}

bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 'a' + 'A');
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 'a' + 'A');
    if (x != y) return false;
  }
  return true;
}

std::optional<Action> ParseAction(std::string_view word) {
  if (EqualsIgnoringAsciiCase(word, "IN")) return Action::kIn;
  if (EqualsIgnoringAsciiCase(word, "OUT")) return Action::kOut;
  if (EqualsIgnoringAsciiCase(word, "RESET")) return Action::kReset;
  if (EqualsIgnoringAsciiCase(word, "SET")) return Action::kSet;
  return std::nullopt;
}

RunOutcome Fail(int exit_code, std::string message) { return RunOutcome{exit_code, std::move(message)}; }

}  // namespace

RunOutcome RunZeb(const std::vector<std::string>& args) {
  const auto argument = [&args](std::size_t index) -> std::optional<std::string_view> {
    if (index < args.size()) return std::string_view(args[index]);
    return std::nullopt;
  };

  const std::optional<std::string> settings_path = LocateSettings();
  if (!settings_path) return Fail(kExitNotFound, "Unable to Locate: ZEB.CF\r\n");
  const ProgramPaths paths = PathsFor(*settings_path);

  // The log is opened (and created) before the arguments are looked at.
  File log;
  if (!log.Open(paths.log, File::Mode::kOpenOrCreate).ok()) {
    return Fail(kExitNotFound, "Unable to Assess: " + paths.log + "\r\n");
  }

  const std::optional<Action> parsed = argument(2) ? ParseAction(*argument(2)) : std::nullopt;
  // The third word is tested for NOGRAPH whatever the action, even where SET
  // takes it as its count.
  const bool no_graph = argument(3) && EqualsIgnoringAsciiCase(*argument(3), "NOGRAPH");
  if (!parsed) return Fail(kExitSyntax, kSyntaxMessage);
  Action action = *parsed;
  const std::string_view door_name = DoorNameOf(*argument(1));

  PlacedRecord placed;
  if (!FindOrAppend(log, door_name, &placed).ok()) return Fail(kExitWriteFailed, "Hard Drive Full.\r\n");

  SetFigures set;
  if (action == Action::kSet) {
    if (!argument(3)) return Fail(kExitWriteFailed, "");
    set = ParseSetFigures(*argument(3), argument(4));
  }
  const std::int64_t now = CalendarSeconds();
  const LocalDate today = LocalDateAt(now);
  const std::string date_text = DateText(today.year, today.month, today.day);
  ApplyAction(action, ActionTime{now, date_text}, set, placed.record);
  if (action == Action::kSet) action = Action::kOut;

  if (!WriteBack(log, placed).ok()) return Fail(kExitWriteFailed, "Error Writing to Hard Drive.\r\n");

  if (action == Action::kIn || no_graph) return RunOutcome{};

  return RunOutcome{};
}

}  // namespace zeb
