// Handles, jobs, pipes and programs of Windows, for the door wrapper
// zeb-door.exe: what door_process_windows.cc and the door layer's Windows
// files build on. Only files named *_windows.cc include it.
#ifndef ZEB_PLATFORM_PROCESS_WINDOWS_H_
#define ZEB_PLATFORM_PROCESS_WINDOWS_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/status.h"

namespace zeb {
namespace process {

// A handle of the system's (a process, a thread, a pipe's end, a job).
using NativeHandle = void*;

// Owns one handle and closes it.
class Handle {
 public:
  Handle() = default;
  explicit Handle(NativeHandle handle) : handle_(handle) {}
  Handle(Handle&& other) noexcept : handle_(other.release()) {}
  Handle& operator=(Handle&& other) noexcept;
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle();

  NativeHandle get() const { return handle_; }
  bool valid() const { return handle_ != nullptr; }
  NativeHandle release();
  void reset();

 private:
  NativeHandle handle_ = nullptr;
};

// A handle as a number on a command line, and back: a handle that a child
// inherits has the same value in the child.
std::string HandleNumber(NativeHandle handle);
bool HandleFromNumber(std::string_view text, NativeHandle* handle);

// How a program is started.
struct Start {
  std::string application;   // the program file, a whole path
  std::string command_line;  // the whole line, the program's own word first
  // With standard_handles set, the program gets these three as its standard
  // handles; otherwise the ones this process has, as a program started by
  // the board itself would.
  bool standard_handles = false;
  NativeHandle input = nullptr;
  NativeHandle output = nullptr;
  NativeHandle error = nullptr;
  // Every inheritable handle of this process is inherited (a door: the board
  // may name a handle of its own on the door's command line), or only the
  // standard handles above and these.
  bool inherit_all = false;
  std::vector<NativeHandle> inherit;
  bool detached = false;    // no console at all (and so no window)
  bool break_away = false;  // out of the job this process is in, where the job allows it
  bool suspended = false;   // its first thread waits for Resume
  // Jobs the program is in from its very start, before it runs anything,
  // where the system can do that (Windows 10 and later); Started::in_jobs
  // tells whether it did.
  std::vector<NativeHandle> jobs;
};

struct Started {
  Handle process;
  Handle thread;
  std::uint32_t id = 0;
  bool in_jobs = false;  // in Start::jobs from its start
};

Status StartProgram(const Start& start, Started* started);
Status Resume(const Handle& thread);

// Waits for the process to end and gives its exit code; false when
// `milliseconds` (negative: no limit) pass first.
bool WaitForExit(const Handle& process, int milliseconds, std::uint32_t* exit_code);
void Terminate(const Handle& process, std::uint32_t exit_code);

// A job: the processes in it, and all they start, can be ended together.
// With `kill_on_close`, closing its last handle ends them all (as the end
// of the process holding that handle does).
Status MakeJob(bool kill_on_close, Handle* job);
Status SetKillOnClose(const Handle& job, bool kill_on_close);
Status AssignToJob(const Handle& job, const Handle& process);
// Ends every process of `job`, again for any that a process being ended was
// still starting, until none is left; false when `milliseconds` pass first.
bool EndJob(const Handle& job, std::uint32_t exit_code, int milliseconds);

// An anonymous pipe; neither end is inheritable.
Status MakePipe(Handle* read, Handle* write);
Status SetInheritable(NativeHandle handle, bool inheritable);
// Reads what is there (waiting for at least one byte); `ended` when the
// other end is closed, as it is when its process ends.
Status ReadSome(const Handle& pipe, std::string* data, bool* ended);
Status WriteAll(const Handle& pipe, std::string_view data);

// A copy of `handle` in the process `target`, as its number there.
Status DuplicateInto(const Handle& target, NativeHandle handle, std::string* number);

// The null device, for a program's standard input and output.
Status OpenNullDevice(Handle* handle);

NativeHandle StandardError();
// Whether standard error is a file on disk (not a console, a pipe or a
// board's connection).
bool StandardErrorIsFile();
void WriteStandardError(std::string_view text);

// One warning to the system's event log, under the source `source`.
void ReportToEventLog(const char* source, const std::string& text);

// Console interrupts (Ctrl-C, Ctrl-Break) no longer end this process: the
// door, on the same console, gets them and decides.
void IgnoreConsoleInterrupts();

// The whole line this process was started with.
std::string OwnCommandLine();
// This program's file, a whole path.
std::string OwnPath();
// The system directory (where cmd.exe is).
std::string SystemDirectory();

enum class FileKind { kMissing, kRegular, kDirectory };
FileKind KindOf(const std::string& path);

}  // namespace process
}  // namespace zeb

#endif  // ZEB_PLATFORM_PROCESS_WINDOWS_H_
