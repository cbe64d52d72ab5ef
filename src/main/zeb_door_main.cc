// zeb-door.exe NAME [--] DOOR-COMMAND [ARGS...]
//
// Runs "zeb NAME IN", then the door, then "zeb NAME OUT", and ends with the
// door's own exit code. A board may end the wrapper at any moment with
// TerminateProcess (when the caller hangs up, most do so after a few
// seconds), which nothing inside the wrapper outlives; so the wrapper first
// starts a watcher, a second mode of this program with no console, out of
// the board's job where the job allows it. The watcher runs zeb for IN and
// for OUT and holds one end of a pipe whose other end only the wrapper
// holds: the pipe breaks when the wrapper ends, however it ends. Then:
//   - ended before IN finished: the watcher finishes IN, then records OUT
//     at once; no door is started;
//   - ended while the door runs: the watcher ends the door and everything it
//     started (they are in a job of their own; the caller is gone), then
//     records OUT;
//   - ended while OUT runs: the OUT goes on to its end in the watcher.
// The door's end is told to the watcher, which records OUT and goes; the
// wrapper waits for that, so the visit is closed when it returns. OUT is
// recorded only after an IN that succeeded, as an OUT after a failed IN
// could count the hours of a visit left open long ago.
//
// Failures go to the event log (source zeb-door), and to standard error only
// when it is a file on disk: a door's standard handles are usually the
// caller's connection. ZEB_DOOR_STDERR=1 copies them to standard error
// whatever it is; ZEB_DOOR_STDERR=0 never does. With no arguments at all the
// usage goes to standard error (exit code 2); --help prints it on standard
// output (exit code 0).
//
// zeb.exe is the file named by ZEB_PROGRAM (a name without a path is looked
// up on PATH), else the zeb.exe beside this program, else the first zeb.exe
// in a PATH directory; only directories given by a whole path count, so the
// directory a board runs the door in cannot supply it. The door command is
// looked for as cmd.exe would (the current directory, then PATH; .com, .exe,
// .bat and .cmd tried where the name has no extension) and gets the rest of
// the wrapper's command line exactly as the board wrote it. A batch file is
// run by the system's cmd.exe, each argument quoted so that cmd takes no
// part of it for a command or a variable.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/command_line.h"
#include "base/escape.h"
#include "platform/console.h"
#include "platform/environment.h"
#include "platform/process.h"

namespace {

using zeb::Status;
namespace process = zeb::process;

constexpr int kExitUsage = 2;
constexpr int kExitNotExecutable = 126;
constexpr int kExitNotFound = 127;
// The exit code of a door the watcher ends because its caller is gone.
constexpr std::uint32_t kEndedDoor = 1;
// How long the watcher lets an ended door take to go before it records OUT.
constexpr int kDoorEndMilliseconds = 10000;

constexpr const char* kUsage = "usage: zeb-door NAME -- DOOR-COMMAND [ARGS...]";
constexpr const char* kWatchWord = "--watcher";

std::string Shown(std::string_view text) { return zeb::EscapeForTerminal(text); }

// Where failures are reported.
struct Reports {
  bool to_standard_error = false;

  void Say(const std::string& message) const {
    process::ReportToEventLog("zeb-door", message);
    if (to_standard_error) process::WriteStandardError("zeb-door: " + message + "\r\n");
  }
};

bool ReportsToStandardError() {
  const std::optional<std::string> setting = zeb::GetEnvironment("ZEB_DOOR_STDERR");
  if (setting && *setting == "1") return true;
  if (setting && *setting == "0") return false;
  return process::StandardErrorIsFile();
}

// ---- Finding programs ----------------------------------------------------

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

bool HasDirectory(std::string_view name) { return name.find_first_of("\\/:") != std::string_view::npos; }

// An absolute path: X:\... or \\server\share\...
bool IsWholePath(std::string_view path) {
  if (path.size() >= 3 && path[1] == ':' && IsSeparator(path[2])) return true;
  return path.size() >= 2 && IsSeparator(path[0]) && IsSeparator(path[1]);
}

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

std::string Join(const std::string& directory, const std::string& name) {
  if (directory.empty()) return name;
  if (IsSeparator(directory.back()) || directory.back() == ':') return directory + name;
  return directory + "\\" + name;
}

std::vector<std::string> PathDirectories() {
  std::vector<std::string> directories;
  const std::string path = zeb::GetEnvironment("PATH").value_or("");
  std::size_t at = 0;
  while (at <= path.size()) {
    std::size_t end = path.find(';', at);
    if (end == std::string::npos) end = path.size();
    std::string entry = path.substr(at, end - at);
    if (entry.size() >= 2 && entry.front() == '"' && entry.back() == '"') entry = entry.substr(1, entry.size() - 2);
    if (!entry.empty()) directories.push_back(entry);
    at = end + 1;
  }
  return directories;
}

// The names tried for `name`: itself where it has an extension, else with
// each extension a program can have.
std::vector<std::string> Candidates(const std::string& name, bool any_program) {
  if (!Extension(name).empty()) return {name};
  if (!any_program) return {name + ".exe"};
  return {name + ".com", name + ".exe", name + ".bat", name + ".cmd"};
}

std::optional<std::string> FirstRegular(const std::vector<std::string>& directories, const std::string& name,
                                        bool any_program) {
  for (const std::string& directory : directories) {
    for (const std::string& candidate : Candidates(name, any_program)) {
      const std::string path = Join(directory, candidate);
      if (process::KindOf(path) == process::FileKind::kRegular) return path;
    }
  }
  return std::nullopt;
}

struct Door {
  std::string path;
  bool batch = false;
};

// The door's program, or the exit code and message of a door that cannot
// be started.
bool FindDoor(const std::string& command, const std::string& name, Door* door, int* exit_code,
              std::string* message) {
  std::optional<std::string> found;
  if (HasDirectory(command)) {
    found = FirstRegular({""}, command, true);
    if (!found) {
      *message = "door \"" + Shown(name) + "\": the door command " + Shown(command) + " is not an executable file";
      *exit_code = process::KindOf(command) == process::FileKind::kMissing ? kExitNotFound : kExitNotExecutable;
      return false;
    }
  } else {
    std::vector<std::string> directories = {"."};
    for (const std::string& directory : PathDirectories()) directories.push_back(directory);
    found = FirstRegular(directories, command, true);
    if (!found) {
      *message = "door \"" + Shown(name) + "\": no door command " + Shown(command) +
                 " in the current directory or on PATH";
      *exit_code = kExitNotFound;
      return false;
    }
  }
  const std::string extension = Extension(*found);
  if (extension != ".exe" && extension != ".com" && extension != ".bat" && extension != ".cmd") {
    *message = "door \"" + Shown(name) + "\": the door command " + Shown(*found) +
               " is not a program (.exe, .com) or a batch file (.bat, .cmd)";
    *exit_code = kExitNotExecutable;
    return false;
  }
  door->path = *found;
  door->batch = extension == ".bat" || extension == ".cmd";
  return true;
}

// zeb.exe, or the message saying why there is none.
std::optional<std::string> FindZeb(const std::string& name, std::string* message) {
  std::vector<std::string> whole_paths;
  for (const std::string& directory : PathDirectories()) {
    if (IsWholePath(directory)) whole_paths.push_back(directory);
  }
  if (const std::optional<std::string> program = zeb::GetEnvironment("ZEB_PROGRAM")) {
    std::optional<std::string> found;
    if (HasDirectory(*program)) {
      if (process::KindOf(*program) == process::FileKind::kRegular) found = *program;
    } else if (!program->empty()) {
      found = FirstRegular(whole_paths, *program, false);
    }
    if (!found) {
      *message = "door \"" + Shown(name) + "\": ZEB_PROGRAM=" + Shown(*program) +
                 " is not an executable file; the visit is not recorded";
    }
    return found;
  }
  const std::string self = process::OwnPath();
  const std::size_t separator = self.find_last_of("\\/");
  if (separator != std::string::npos) {
    const std::string beside = self.substr(0, separator + 1) + "zeb.exe";
    if (process::KindOf(beside) == process::FileKind::kRegular) return beside;
  }
  if (std::optional<std::string> found = FirstRegular(whole_paths, "zeb", false)) return found;
  *message = "door \"" + Shown(name) + "\": no zeb.exe beside " + Shown(self) +
             " or on PATH; the visit is not recorded";
  return std::nullopt;
}

// ---- Running zeb ---------------------------------------------------------

// Runs zeb NAME ACTION with no console, its input and output the null
// device; its exit code, and what it said on standard error.
std::uint32_t RunZeb(const std::string& zeb, const std::string& name, const char* action, std::string* said) {
  said->clear();
  process::Handle nul;
  process::Handle error_read;
  process::Handle error_write;
  Status status = process::OpenNullDevice(&nul);
  if (status.ok()) status = process::MakePipe(&error_read, &error_write);
  if (status.ok()) status = process::SetInheritable(error_write.get(), true);
  process::Started started;
  if (status.ok()) {
    process::Start start;
    start.application = zeb;
    start.command_line = "\"" + zeb + "\" " + zeb::QuoteCommandWord(name) + " " + action;
    start.standard_handles = true;
    start.input = nul.get();
    start.output = nul.get();
    start.error = error_write.get();
    start.detached = true;
    status = process::StartProgram(start, &started);
  }
  if (!status.ok()) {
    *said = "cannot start it: " + status.reason();
    return 255;
  }
  error_write.reset();
  for (bool ended = false; !ended;) {
    if (!process::ReadSome(error_read, said, &ended).ok()) break;
  }
  std::uint32_t code = 0;
  process::WaitForExit(started.process, -1, &code);
  while (!said->empty() && (said->back() == '\n' || said->back() == '\r')) said->pop_back();
  return code;
}

// Records ACTION; on failure reports it and returns false.
bool Record(const std::string& zeb, const std::string& name, const char* action, const Reports& reports) {
  std::string said;
  const std::uint32_t code = RunZeb(zeb, name, action, &said);
  if (code == 0) return true;
  std::string message = "door \"" + Shown(name) + "\": " + Shown(zeb) + " " + action + " failed with exit status " +
                        std::to_string(code);
  if (!said.empty()) message += ": " + Shown(said);
  if (std::string_view(action) == "IN") message += "; the visit is not recorded";
  reports.Say(message);
  return false;
}

// ---- The pipe between wrapper and watcher --------------------------------

// Lines read from a pipe, one at a time.
class LineReader {
 public:
  explicit LineReader(const process::Handle& pipe) : pipe_(pipe) {}

  // The next line without its line end; nullopt once the other end is closed.
  std::optional<std::string> Next() {
    for (;;) {
      const std::size_t end = buffer_.find('\n');
      if (end != std::string::npos) {
        std::string line = buffer_.substr(0, end);
        buffer_.erase(0, end + 1);
        return line;
      }
      bool ended = false;
      if (!process::ReadSome(pipe_, &buffer_, &ended).ok() || ended) return std::nullopt;
    }
  }

 private:
  const process::Handle& pipe_;
  std::string buffer_;
};

bool StartsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// ---- The watcher ---------------------------------------------------------

// zeb-door.exe --watcher ORDERS REPLIES JOB STDERR ZEB NAME
int RunWatcher(const std::vector<zeb::CommandWord>& words) {
  process::NativeHandle orders_handle = nullptr;
  process::NativeHandle replies_handle = nullptr;
  process::NativeHandle job_handle = nullptr;
  if (words.size() != 8 || !process::HandleFromNumber(words[2].value, &orders_handle) ||
      !process::HandleFromNumber(words[3].value, &replies_handle) ||
      (words[4].value != "0" && !process::HandleFromNumber(words[4].value, &job_handle))) {
    return kExitUsage;
  }
  process::Handle orders(orders_handle);
  process::Handle replies(replies_handle);
  process::Handle job(job_handle);
  // Inherited handles stay inheritable: zeb must not get them.
  (void)process::SetInheritable(orders.get(), false);
  (void)process::SetInheritable(replies.get(), false);
  if (job.valid()) (void)process::SetInheritable(job.get(), false);
  Reports reports;
  reports.to_standard_error = words[5].value == "1";
  const std::string& zeb = words[6].value;
  const std::string& name = words[7].value;

  const bool opened = Record(zeb, name, "IN", reports);
  (void)process::WriteAll(replies, opened ? "IN 0\n" : "IN 1\n");
  if (!opened) return 0;

  LineReader reader(orders);
  process::Handle door;
  for (;;) {
    const std::optional<std::string> line = reader.Next();
    if (!line) break;  // the wrapper is gone
    if (StartsWith(*line, "DOOR ")) {
      process::NativeHandle handle = nullptr;
      if (process::HandleFromNumber(std::string_view(*line).substr(5), &handle)) door = process::Handle(handle);
    } else if (*line == "OUT") {
      const bool closed = Record(zeb, name, "OUT", reports);
      (void)process::WriteAll(replies, closed ? "OUT 0\n" : "OUT 1\n");
      return 0;
    } else if (*line == "BYE") {
      return 0;
    }
  }
  // The wrapper ended without the door's end told: the caller is gone. The
  // door goes first, with all it started, then the visit is closed.
  if (job.valid()) process::TerminateJob(job, kEndedDoor);
  if (door.valid()) {
    process::Terminate(door, kEndedDoor);
    process::WaitForExit(door, kDoorEndMilliseconds, nullptr);
  }
  (void)Record(zeb, name, "OUT", reports);
  return 0;
}

// ---- The wrapper ---------------------------------------------------------

struct Watcher {
  process::Started started;
  process::Handle orders;   // the wrapper's end: written
  process::Handle replies;  // the wrapper's end: read
  process::Handle job;      // the door's job, when one could be made
};

Status StartWatcher(const std::string& zeb, const std::string& name, const Reports& reports, Watcher* watcher) {
  process::Handle orders_read;
  process::Handle replies_write;
  process::Handle nul;
  Status status = process::MakePipe(&orders_read, &watcher->orders);
  if (status.ok()) status = process::MakePipe(&watcher->replies, &replies_write);
  if (status.ok()) status = process::OpenNullDevice(&nul);
  if (!status.ok()) return status;
  // Without a job, the watcher can still end the door itself, if not what
  // the door started.
  if (!process::MakeJob(&watcher->job).ok()) watcher->job.reset();

  std::vector<process::NativeHandle> handed = {orders_read.get(), replies_write.get()};
  if (watcher->job.valid()) handed.push_back(watcher->job.get());
  for (process::NativeHandle handle : handed) {
    status = process::SetInheritable(handle, true);
    if (!status.ok()) return status;
  }
  // The watcher's standard error is the wrapper's only where reports go
  // there: otherwise it may be the caller's connection, which the watcher
  // must not keep open.
  process::NativeHandle error = nul.get();
  if (reports.to_standard_error && process::StandardError() != nullptr) {
    error = process::StandardError();
    (void)process::SetInheritable(error, true);
  }

  const std::string self = process::OwnPath();
  process::Start start;
  start.application = self;
  start.command_line = "\"" + self + "\" " + kWatchWord + " " + process::HandleNumber(orders_read.get()) + " " +
                       process::HandleNumber(replies_write.get()) + " " +
                       (watcher->job.valid() ? process::HandleNumber(watcher->job.get()) : std::string("0")) + " " +
                       (reports.to_standard_error ? "1" : "0") + " " + zeb::QuoteCommandWord(zeb) + " " +
                       zeb::QuoteCommandWord(name);
  start.standard_handles = true;
  start.input = nul.get();
  start.output = nul.get();
  start.error = error;
  start.inherit = handed;
  start.detached = true;
  start.break_away = true;
  status = process::StartProgram(start, &watcher->started);
  if (watcher->job.valid()) (void)process::SetInheritable(watcher->job.get(), false);
  return status;
}

// The rest of the command line from the door's word, for a batch file: the
// system's cmd.exe runs it, every argument quoted for cmd.
std::optional<std::string> BatchLine(const Door& door, const std::vector<zeb::CommandWord>& arguments) {
  std::optional<std::string> path = zeb::QuoteBatchWord(door.path);
  if (!path) return std::nullopt;
  // The path always in quotes: cmd's /s takes away the first and last quote
  // of the line, no others.
  if (path->front() != '"') path = "\"" + *path + "\"";
  std::string line = "cmd.exe /d /v:off /s /c \"" + *path;
  for (const zeb::CommandWord& word : arguments) {
    const std::optional<std::string> quoted = zeb::QuoteBatchWord(word.value);
    if (!quoted) return std::nullopt;
    line += " " + *quoted;
  }
  return line + "\"";
}

// The door's process as the wrapper's command line gives it, from its word
// `words[at]` on. When there is no door to run, says why and returns the
// exit code.
std::optional<int> DoorProcess(const std::string& line, const std::vector<zeb::CommandWord>& words, std::size_t at,
                               const std::string& name, const Reports& reports, process::Start* start) {
  const zeb::CommandWord& command = words[at];
  const std::vector<zeb::CommandWord> arguments(words.begin() + static_cast<std::ptrdiff_t>(at) + 1, words.end());

  Door door;
  int exit_code = 0;
  std::string message;
  if (!FindDoor(command.value, name, &door, &exit_code, &message)) {
    reports.Say(message);
    return exit_code;
  }
  start->inherit_all = true;
  if (door.batch) {
    const std::optional<std::string> batch_line = BatchLine(door, arguments);
    if (!batch_line) {
      reports.Say("door \"" + Shown(name) + "\": an argument of the batch file " + Shown(door.path) +
                  " holds a line end, which cmd.exe cannot be given");
      return kExitNotExecutable;
    }
    start->application = process::SystemDirectory() + "\\cmd.exe";
    start->command_line = *batch_line;
  } else {
    start->application = door.path;
    // The door's own word and its arguments as the board wrote them.
    start->command_line = line.substr(command.begin);
  }
  return std::nullopt;
}

// Records IN, through a watcher where one can be started, and tells whether
// it was recorded. *watched tells whether the watcher is there to record OUT.
bool OpenVisit(const std::string& zeb, const std::string& name, const Reports& reports, Watcher* watcher,
               bool* watched) {
  const Status started = StartWatcher(zeb, name, reports, watcher);
  if (!started.ok()) {
    reports.Say("door \"" + Shown(name) + "\": cannot start the watcher (" + Shown(started.message()) +
                "); a hang-up in the door will leave the visit open");
    return Record(zeb, name, "IN", reports);
  }
  LineReader replies(watcher->replies);
  const std::optional<std::string> answer = replies.Next();
  const bool opened = answer && *answer == "IN 0";
  if (!answer) reports.Say("door \"" + Shown(name) + "\": the watcher ended before IN was recorded");
  // Without IN the watcher has gone: no OUT is due.
  *watched = opened;
  return opened;
}

// Runs the door to its end and returns its exit code. In the door's job
// where this process could join it (a job inside the board's job needs
// Windows 8), so that all the door starts is in it from its first
// instruction; else the door alone, started held until the watcher has its
// handle.
std::uint32_t RunDoor(process::Start& start, const Watcher& watcher, bool watched, const std::string& name,
                      const Reports& reports) {
  const bool joined = watched && watcher.job.valid() && process::JoinJob(watcher.job).ok();
  start.suspended = watched && !joined;
  process::Started door_process;
  const Status door_started = process::StartProgram(start, &door_process);
  std::uint32_t door_code = kExitNotExecutable;
  if (!door_started.ok()) {
    reports.Say("door \"" + Shown(name) + "\": " + Shown(door_started.message()));
    return door_code;
  }
  if (watched) {
    std::string number;
    if (process::DuplicateInto(watcher.started.process, door_process.process.get(), &number).ok()) {
      (void)process::WriteAll(watcher.orders, "DOOR " + number + "\n");
    }
  }
  if (start.suspended) (void)process::Resume(door_process.thread);
  process::WaitForExit(door_process.process, -1, &door_code);
  return door_code;
}

// Records OUT after an IN that was recorded. The watcher records it and
// says when it is done; if it is gone, the pipe says so.
void CloseVisit(const std::string& zeb, const Watcher& watcher, bool watched, const std::string& name,
                const Reports& reports) {
  if (!watched) {
    (void)Record(zeb, name, "OUT", reports);
    return;
  }
  if (process::WriteAll(watcher.orders, "OUT\n").ok()) {
    LineReader replies(watcher.replies);
    const std::optional<std::string> answer = replies.Next();
    if (!answer) reports.Say("door \"" + Shown(name) + "\": the watcher ended before OUT was recorded");
  } else {
    reports.Say("door \"" + Shown(name) + "\": the watcher was gone when the door ended; OUT is not recorded");
  }
}

int RunWrapper(const std::string& line, const std::vector<zeb::CommandWord>& words) {
  const std::size_t count = words.size();
  if (count == 2 && words[1].value == "--help") {
    return zeb::WriteStandardOutput(std::string(kUsage) + "\r\n") ? 0 : 1;
  }
  if (count <= 1) {
    process::WriteStandardError(std::string(kUsage) + "\r\n");
    return kExitUsage;
  }
  Reports reports;
  reports.to_standard_error = ReportsToStandardError();
  const std::string name = words[1].value;
  std::size_t at = 2;
  if (at < count && words[at].value == "--") ++at;
  if (at >= count) {
    reports.Say(kUsage);
    return kExitUsage;
  }
  process::Start start;
  if (const std::optional<int> failed = DoorProcess(line, words, at, name, reports, &start)) return *failed;

  std::string message;
  const std::optional<std::string> zeb = FindZeb(name, &message);
  if (!zeb) reports.Say(message);

  // The door's console interrupts are the door's: the wrapper waits for it.
  process::IgnoreConsoleInterrupts();

  Watcher watcher;
  bool watched = false;
  const bool opened = zeb && OpenVisit(*zeb, name, reports, &watcher, &watched);
  const std::uint32_t door_code = RunDoor(start, watcher, watched, name, reports);
  if (opened) CloseVisit(*zeb, watcher, watched, name, reports);
  return static_cast<int>(door_code);
}

}  // namespace

int main() {
  const std::string line = process::OwnCommandLine();
  const std::vector<zeb::CommandWord> words = zeb::SplitCommandLine(line);
  if (words.size() >= 2 && words[1].value == kWatchWord) return RunWatcher(words);
  return RunWrapper(line, words);
}
