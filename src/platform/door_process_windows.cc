// The processes of a visit on Windows. A board may end the wrapper at any
// moment with TerminateProcess (when the caller hangs up, most do so after a
// few seconds), which nothing inside the wrapper outlives; so the wrapper
// first starts a watcher, this program again with the word --watcher, with
// no console, out of the board's job where the job allows it:
//
//   wrapper ── watcher (zeb-door.exe --watcher, started in a job of its own)
//     │          └── zeb NAME IN, later zeb NAME OUT
//     └── the door, in the door's job
//           └── whatever the door starts, in the door's job too
//
// The two talk over a pair of pipes whose other ends only the wrapper
// holds: the watcher's read breaks when the wrapper ends, however it ends.
//
// The start leaves nothing behind at any moment. The watcher is created
// inside a job that ends what is in it when its last handle is closed, and
// only the wrapper holds that handle: the system puts it there before it
// runs anything (Windows 10 and later take a job list at the start), so a
// wrapper ended while the system is still creating the watcher, or before
// the watcher has run a single instruction, takes the watcher with it. Once
// the watcher says it runs, the wrapper lifts that rule, and only then tells
// it to record IN: a watcher that has been told so outlives the wrapper.
//
// The door's job ends what is in it when its last handle is closed too: the
// wrapper holds one, the watcher another. The door is in it from its start,
// and everything it starts is in it. When the door ends by itself, what it
// left running is ended before the visit is closed. When the wrapper ends
// first:
//   - before IN was asked for: the watcher goes without recording anything;
//   - during IN: the watcher finishes IN, then records OUT at once;
//   - while the door runs: the watcher ends the door's job, and so the door
//     and all it started (the caller is gone), then records OUT;
//   - during OUT: the OUT goes on to its end in the watcher.
// Without a watcher (no zeb, or none could be started) the door's job still
// ends with the wrapper. On systems that take no job list at the start, the
// watcher is started as before that rule, and the door is started held
// until it is in its job.
#define NOMINMAX
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/command_line.h"
#include "platform/door_process.h"
#include "platform/environment.h"
#include "platform/process_windows.h"

namespace zeb {
namespace door_process {
namespace {

// The exit code of what the door left running, and of a door the watcher
// ends because its caller is gone.
constexpr std::uint32_t kEndedDoor = 1;
// How long the door's processes have to go once ended, before the visit is
// closed all the same.
constexpr int kDoorEndMilliseconds = 10000;
// How long the wrapper waits for the watcher to end once it has recorded OUT.
constexpr int kWatcherEndMilliseconds = 10000;
// Most of what zeb says on standard error that a report keeps.
constexpr std::size_t kMostSaid = 4096;

// What the two say to each other, one line each. The watcher: kReady once it
// runs, then "IN 0" (recorded) or "IN 1", later kClosed. The wrapper: kGo
// (record IN), "JOB n" and "DOOR n" (handles in the watcher of the door's
// job and of the door), then kOut once the door and all it started are gone.
constexpr std::string_view kReady = "READY";
constexpr std::string_view kGo = "GO";
constexpr std::string_view kInRecorded = "IN 0";
constexpr std::string_view kInFailed = "IN 1";
constexpr std::string_view kJob = "JOB ";
constexpr std::string_view kDoor = "DOOR ";
constexpr std::string_view kOut = "OUT";
constexpr std::string_view kClosed = "CLOSED";


bool StartsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

bool Say(const process::Handle& pipe, std::string_view line) {
  return process::WriteAll(pipe, std::string(line) + "\n").ok();
}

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

// A handle made inheritable for one start, and given back its inheritance
// after it (a standard handle the board gave the wrapper may be inheritable
// already, for the door).
class LentHandle {
 public:
  explicit LentHandle(HANDLE handle) : handle_(handle) {
    DWORD flags = 0;
    if (handle_ != nullptr && ::GetHandleInformation(handle_, &flags)) {
      was_inheritable_ = (flags & HANDLE_FLAG_INHERIT) != 0;
      if (!was_inheritable_) lent_ = process::SetInheritable(handle_, true).ok();
    }
  }
  ~LentHandle() {
    if (lent_) (void)process::SetInheritable(handle_, false);
  }
  LentHandle(const LentHandle&) = delete;
  LentHandle& operator=(const LentHandle&) = delete;

 private:
  HANDLE handle_;
  bool was_inheritable_ = false;
  bool lent_ = false;
};

// The wrapper's side of its watcher.
struct Watcher {
  process::Started started;
  process::Handle orders;   // the wrapper's end: written
  process::Handle replies;  // the wrapper's end: read
  // The job the watcher started in, ending it with the wrapper until the
  // watcher runs (none where the system took no job list at the start).
  process::Handle start_job;
  std::optional<LineReader> reader;
};

// Starts the watcher: this program with kWatcherWord, the handle numbers of
// its two pipe ends, and the words that hand the visit's steps over.
Status StartWatcher(const VisitSteps::Handover& handover, Watcher* watcher) {
  process::Handle orders_read;
  process::Handle replies_write;
  process::Handle nul;
  Status status = process::MakePipe(&orders_read, &watcher->orders);
  if (status.ok()) status = process::MakePipe(&watcher->replies, &replies_write);
  if (status.ok()) status = process::OpenNullDevice(&nul);
  if (status.ok()) status = process::MakeJob(true, &watcher->start_job);
  if (!status.ok()) return status;
  for (HANDLE handle : {orders_read.get(), replies_write.get()}) {
    status = process::SetInheritable(handle, true);
    if (!status.ok()) return status;
  }
  // The watcher's standard error is the wrapper's only where reports go
  // there: otherwise it may be the caller's connection, which the watcher
  // must not keep open.
  HANDLE error = nul.get();
  if (handover.standard_error && process::StandardError() != nullptr) error = process::StandardError();
  const LentHandle lent_error(error == nul.get() ? nullptr : error);

  const std::string self = process::OwnPath();
  process::Start start;
  start.application = self;
  start.command_line = "\"" + self + "\" " + kWatcherWord + " " + process::HandleNumber(orders_read.get()) + " " +
                       process::HandleNumber(replies_write.get());
  for (const std::string& word : handover.words) start.command_line += " " + QuoteCommandWord(word);
  start.standard_handles = true;
  start.input = nul.get();
  start.output = nul.get();
  start.error = error;
  start.inherit = {orders_read.get(), replies_write.get()};
  start.detached = true;
  start.break_away = true;
  start.jobs = {watcher->start_job.get()};
  status = process::StartProgram(start, &watcher->started);
  if (!status.ok()) return status;
  // Not in it: the system takes no job list, and the job has nothing to end.
  if (!watcher->started.in_jobs) watcher->start_job.reset();
  watcher->reader.emplace(watcher->replies);
  return Status::Ok();
}

// Has the watcher record IN, once it runs: whether the visit was opened;
// nullopt where the watcher is of no use, and the wrapper records IN itself.
std::optional<bool> OpenThroughWatcher(Watcher& watcher, VisitSteps& steps) {
  const std::optional<std::string> ready = watcher.reader->Next();
  if (!ready || *ready != kReady) {
    steps.Report("the watcher ended before IN was recorded");
    return false;
  }
  if (watcher.start_job.valid()) {
    const Status kept = process::SetKillOnClose(watcher.start_job, false);
    if (!kept.ok()) {
      // It would go with the wrapper: no watcher at all.
      process::Terminate(watcher.started.process, kEndedDoor);
      steps.Report("cannot keep the watcher (" + kept.message() +
                   "); a hang-up in the door will leave the visit open");
      return std::nullopt;
    }
    watcher.start_job.reset();
  }
  if (!Say(watcher.orders, kGo)) {
    steps.Report("the watcher ended before IN was recorded");
    return false;
  }
  const std::optional<std::string> answer = watcher.reader->Next();
  if (!answer) steps.Report("the watcher ended before IN was recorded");
  return answer && *answer == kInRecorded;
}

// Passes `handle` to the watcher as "WHAT n".
void HandToWatcher(const Watcher& watcher, std::string_view what, HANDLE handle) {
  std::string number;
  if (process::DuplicateInto(watcher.started.process, handle, &number).ok()) {
    (void)Say(watcher.orders, std::string(what) + number);
  }
}

// Has the watcher record OUT, and waits for it to end.
void CloseThroughWatcher(Watcher& watcher, VisitSteps& steps) {
  if (!Say(watcher.orders, kOut)) {
    steps.Report("the watcher was gone when the door ended; OUT is not recorded");
    return;
  }
  const std::optional<std::string> answer = watcher.reader->Next();
  if (!answer) steps.Report("the watcher ended before OUT was recorded");
  (void)process::WaitForExit(watcher.started.process, kWatcherEndMilliseconds, nullptr);
}


}  // namespace

std::vector<CommandWord> OwnWords(int, char**, std::string* line) {
  *line = process::OwnCommandLine();
  return SplitCommandLine(*line);
}

void HoldHangUps() {
  // The door's console interrupts are the door's: the wrapper waits for it.
  process::IgnoreConsoleInterrupts();
}

VisitEnd RunVisit(const Door& door, VisitSteps& steps) {
  VisitEnd end;
  // The door's job: the door and all it starts go when it is ended, and
  // when its last handle is closed.
  process::Handle door_job;
  const Status made = process::MakeJob(true, &door_job);
  if (!made.ok()) {
    steps.Report("cannot make the door's job (" + made.message() + "); what it starts may outlive the visit");
    door_job.reset();
  }

  Watcher watcher;
  bool watched = false;
  bool opened = false;
  const VisitSteps::Handover handover = steps.HandOver();
  if (handover.words.empty()) {
    opened = steps.Open();
  } else {
    const Status started = StartWatcher(handover, &watcher);
    std::optional<bool> through_watcher;
    if (started.ok()) {
      through_watcher = OpenThroughWatcher(watcher, steps);
    } else {
      steps.Report("cannot start the watcher (" + started.message() +
                   "); a hang-up in the door will leave the visit open");
    }
    opened = through_watcher ? *through_watcher : steps.Open();
    // Without IN the watcher has gone: no OUT is due.
    watched = through_watcher && *through_watcher;
  }
  // From here on the watcher holds the door's job too: whatever ends the
  // wrapper, the door goes before the OUT.
  if (watched && door_job.valid()) HandToWatcher(watcher, kJob, door_job.get());

  process::Start start;
  start.application = door.path;
  start.command_line = door.command_line;
  start.inherit_all = true;
  if (door_job.valid()) start.jobs = {door_job.get()};
  // Where the system cannot put it in its job from the start, the door is
  // held until it is there, so that nothing it starts is outside.
  start.suspended = door_job.valid() || watched;
  process::Started door_process;
  const Status door_started = process::StartProgram(start, &door_process);
  std::uint32_t door_code = 126;
  if (!door_started.ok()) {
    steps.Report(door_started.message());
  } else {
    bool in_job = door_job.valid() && door_process.in_jobs;
    if (door_job.valid() && !in_job) in_job = process::AssignToJob(door_job, door_process.process).ok();
    if (watched) HandToWatcher(watcher, kDoor, door_process.process.get());
    if (start.suspended) (void)process::Resume(door_process.thread);
    (void)process::WaitForExit(door_process.process, -1, &door_code);
    // What the door left running goes with it, before the visit is closed.
    if (in_job) (void)process::EndJob(door_job, kEndedDoor, kDoorEndMilliseconds);
  }
  if (watched) {
    CloseThroughWatcher(watcher, steps);
  } else if (opened) {
    steps.Close();
  }
  end.status = static_cast<int>(door_code);
  return end;
}

std::optional<int> RunWatcher(const std::vector<CommandWord>& words, VisitSteps& steps) {
  process::NativeHandle orders_handle = nullptr;
  process::NativeHandle replies_handle = nullptr;
  if (words.size() != 2 || !process::HandleFromNumber(words[0].value, &orders_handle) ||
      !process::HandleFromNumber(words[1].value, &replies_handle) ||
      ::GetFileType(orders_handle) != FILE_TYPE_PIPE || ::GetFileType(replies_handle) != FILE_TYPE_PIPE) {
    return std::nullopt;
  }
  process::Handle orders(orders_handle);
  process::Handle replies(replies_handle);
  // Inherited handles stay inheritable: zeb must not get them.
  (void)process::SetInheritable(orders.get(), false);
  (void)process::SetInheritable(replies.get(), false);

  LineReader reader(orders);
  // The wrapper gone before it said to begin: nothing is recorded.
  if (!Say(replies, kReady)) return 0;
  const std::optional<std::string> go = reader.Next();
  if (!go || *go != kGo) return 0;

  const bool opened = steps.Open();
  (void)Say(replies, opened ? kInRecorded : kInFailed);
  if (!opened) return 0;

  process::Handle job;
  process::Handle door;
  for (;;) {
    const std::optional<std::string> line = reader.Next();
    if (!line) break;  // the wrapper is gone
    process::NativeHandle handle = nullptr;
    if (StartsWith(*line, kJob) && process::HandleFromNumber(std::string_view(*line).substr(kJob.size()), &handle)) {
      job = process::Handle(handle);
    } else if (StartsWith(*line, kDoor) &&
               process::HandleFromNumber(std::string_view(*line).substr(kDoor.size()), &handle)) {
      door = process::Handle(handle);
    } else if (*line == kOut) {
      steps.Close();
      (void)Say(replies, kClosed);
      return 0;
    }
  }
  // The wrapper ended without the door's end told: the caller is gone. The
  // door goes first, with all it started, then the visit is closed.
  if (job.valid()) (void)process::EndJob(job, kEndedDoor, kDoorEndMilliseconds);
  if (door.valid()) {
    process::Terminate(door, kEndedDoor);
    (void)process::WaitForExit(door, kDoorEndMilliseconds, nullptr);
  }
  steps.Close();
  return 0;
}

void EndBySignal(int signal) { ::ExitProcess(static_cast<UINT>(128 + signal)); }

Status RunDetached(const Program& program, const std::vector<std::string>& arguments, Finished* finished) {
  *finished = Finished();
  process::Handle nul;
  process::Handle error_read;
  process::Handle error_write;
  Status status = process::OpenNullDevice(&nul);
  if (status.ok()) status = process::MakePipe(&error_read, &error_write);
  if (status.ok()) status = process::SetInheritable(error_write.get(), true);
  if (!status.ok()) return status;
  process::Start start;
  start.application = program.path;
  start.command_line = "\"" + program.path + "\"";
  for (const std::string& argument : arguments) start.command_line += " " + QuoteCommandWord(argument);
  start.standard_handles = true;
  start.input = nul.get();
  start.output = nul.get();
  start.error = error_write.get();
  start.detached = true;
  process::Started started;
  status = process::StartProgram(start, &started);
  if (!status.ok()) return Status::SystemError("cannot start it", status.reason());
  error_write.reset();
  std::string said;
  for (bool ended = false; !ended;) {
    if (!process::ReadSome(error_read, &said, &ended).ok()) break;
    if (said.size() > kMostSaid) said.resize(kMostSaid);
  }
  std::uint32_t code = 0;
  if (!process::WaitForExit(started.process, -1, &code)) {
    return Status::SystemError("cannot wait for it", "the wait failed");
  }
  while (!said.empty() && (said.back() == '\n' || said.back() == '\r')) said.pop_back();
  finished->status = static_cast<int>(code);
  finished->said = said;
  return Status::Ok();
}

void ReportToSystemLog(const std::string& text) { process::ReportToEventLog("zeb-door", text); }

bool StandardErrorIsFile() { return process::StandardErrorIsFile(); }

void WriteStandardError(std::string_view text) { process::WriteStandardError(text); }

const char* LineEnd() { return "\r\n"; }

std::string OwnPath() { return process::OwnPath(); }

bool IsSuperuser() { return false; }

bool IsProgram(const std::string& path) {
  return !path.empty() && process::KindOf(path) == process::FileKind::kRegular;
}

bool Exists(const std::string& path) { return !path.empty() && process::KindOf(path) != process::FileKind::kMissing; }

std::optional<std::vector<std::string>> PathDirectories() {
  const std::optional<std::string> path = GetEnvironment("PATH");
  if (!path) return std::nullopt;
  std::vector<std::string> directories;
  std::size_t at = 0;
  for (;;) {
    std::size_t end = path->find(';', at);
    if (end == std::string::npos) end = path->size();
    std::string entry = path->substr(at, end - at);
    if (entry.size() >= 2 && entry.front() == '"' && entry.back() == '"') entry = entry.substr(1, entry.size() - 2);
    directories.push_back(entry);
    if (end == path->size()) break;
    at = end + 1;
  }
  return directories;
}

namespace {
bool IsSeparator(char c) { return c == '\\' || c == '/'; }
}  // namespace

bool IsWholePath(std::string_view path) {
  if (path.size() >= 3 && path[1] == ':' && IsSeparator(path[2])) return true;
  return path.size() >= 2 && IsSeparator(path[0]) && IsSeparator(path[1]);
}

bool HasDirectory(std::string_view name) { return name.find_first_of("\\/:") != std::string_view::npos; }

std::string InDirectory(const std::string& directory, const std::string& name) {
  if (directory.empty()) return name;
  if (IsSeparator(directory.back()) || directory.back() == ':') return directory + name;
  return directory + "\\" + name;
}

std::string DirectoryOf(const std::string& path) {
  const std::size_t separator = path.find_last_of("\\/:");
  return separator == std::string::npos ? std::string() : path.substr(0, separator + 1);
}

std::string ProgramFileName(const std::string& name) {
  const std::size_t dot = name.rfind('.');
  const std::size_t separator = name.find_last_of("\\/:");
  const bool has_extension = dot != std::string::npos && (separator == std::string::npos || dot > separator);
  return has_extension ? name : name + ".exe";
}

}  // namespace door_process
}  // namespace zeb
