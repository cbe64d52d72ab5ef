#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/command_line.h"
#include "door/door_command.h"
#include "door/reports.h"
#include "platform/process_windows.h"

namespace zeb {
namespace door {
namespace {

// The extension of a file name, lower-cased, its dot included ("" for none).
std::string Extension(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  const std::size_t separator = name.find_last_of("\\/:");
  if (dot == std::string_view::npos || (separator != std::string_view::npos && dot < separator)) return "";
  std::string extension(name.substr(dot));
  for (char& c : extension) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return extension;
}

// The names tried for `name`, in cmd.exe's order: itself where it has an
// extension, else with each extension a program or a batch file has.
std::vector<std::string> Candidates(const std::string& name) {
  if (!Extension(name).empty()) return {name};
  return {name + ".com", name + ".exe", name + ".bat", name + ".cmd"};
}

// The first candidate for `name` that is a file, directory by directory.
std::optional<std::string> FirstFile(const std::vector<std::string>& directories, const std::string& name) {
  for (const std::string& directory : directories) {
    for (const std::string& candidate : Candidates(name)) {
      const std::string path = door_process::InDirectory(directory, candidate);
      if (door_process::IsProgram(path)) return path;
    }
  }
  return std::nullopt;
}

// The line that runs the batch file `path` with the words from `from` on as
// its arguments: the system's cmd.exe runs it, every argument quoted for cmd,
// so that no character of it (&, |, %) is taken for a command or a variable.
// nullopt when an argument holds what cmd cannot be given (a line end).
std::optional<std::string> BatchLine(const std::string& path, const std::vector<CommandWord>& words,
                                     std::size_t from) {
  std::optional<std::string> quoted_path = QuoteBatchWord(path);
  if (!quoted_path) return std::nullopt;
  // The path always in quotes: cmd's /s takes away the first and last quote
  // of the line, no others.
  if (quoted_path->front() != '"') quoted_path = "\"" + *quoted_path + "\"";
  std::string line = "cmd.exe /d /v:off /s /c \"" + *quoted_path;
  for (std::size_t i = from; i < words.size(); ++i) {
    const std::optional<std::string> quoted = QuoteBatchWord(words[i].value);
    if (!quoted) return std::nullopt;
    line += " " + *quoted;
  }
  return line + "\"";
}

}  // namespace

// As cmd.exe finds a command: a word with a directory part (a separator or a
// drive) is that file; a bare name is looked for in the current directory,
// then in each PATH directory; where it has no extension, .com, .exe, .bat
// and .cmd are tried in turn. A program gets the rest of the wrapper's line
// from its own word on, exactly as the board wrote it.
DoorLookup FindDoor(const Invocation& invocation, std::size_t at, const std::string& name) {
  DoorLookup lookup;
  const std::string& command = invocation.words[at].value;
  std::optional<std::string> found;
  if (door_process::HasDirectory(command)) {
    found = FirstFile({""}, command);
    if (!found) {
      lookup.message = AboutDoor(name) + "the door command " + Shown(command) + " is not an executable file";
      lookup.exit_status = door_process::Exists(command) ? kExitNotExecutable : kExitNotFound;
      return lookup;
    }
  } else {
    std::vector<std::string> directories = {"."};
    for (const std::string& directory : door_process::PathDirectories().value_or(std::vector<std::string>())) {
      if (!directory.empty()) directories.push_back(directory);
    }
    if (!command.empty()) found = FirstFile(directories, command);
    if (!found) {
      lookup.message =
          AboutDoor(name) + "no door command " + Shown(command) + " in the current directory or on PATH";
      lookup.exit_status = kExitNotFound;
      return lookup;
    }
  }
  const std::string extension = Extension(*found);
  if (extension != ".exe" && extension != ".com" && extension != ".bat" && extension != ".cmd") {
    lookup.message = AboutDoor(name) + "the door command " + Shown(*found) +
                     " is not a program (.exe, .com) or a batch file (.bat, .cmd)";
    lookup.exit_status = kExitNotExecutable;
    return lookup;
  }
  if (extension == ".bat" || extension == ".cmd") {
    const std::optional<std::string> line = BatchLine(*found, invocation.words, at + 1);
    if (!line) {
      lookup.message = AboutDoor(name) + "an argument of the batch file " + Shown(*found) +
                       " holds a line end, which cmd.exe cannot be given";
      lookup.exit_status = kExitNotExecutable;
      return lookup;
    }
    lookup.door.path = process::SystemDirectory() + "\\cmd.exe";
    lookup.door.command_line = *line;
  } else {
    lookup.door.path = *found;
    lookup.door.command_line = invocation.line.substr(invocation.words[at].begin);
  }
  lookup.found = true;
  return lookup;
}

}  // namespace door
}  // namespace zeb
