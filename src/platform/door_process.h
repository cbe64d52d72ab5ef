// The processes of a door's visit, for the wrapper zeb-door: zeb run for IN
// and OUT, the door itself, everything the door starts, and a watcher that
// closes the visit when the wrapper is gone. The wrapper's steps (which zeb,
// which door, the messages, the exit status) are the door layer's; this is
// how each system starts, watches and ends the processes.
#ifndef ZEB_PLATFORM_DOOR_PROCESS_H_
#define ZEB_PLATFORM_DOOR_PROCESS_H_

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/command_line.h"
#include "base/status.h"
#include "platform/directory.h"

namespace zeb {
namespace door_process {

// A program to run: by its path, or, where `directory` is set, as `name` in
// that directory, which was opened and checked once (so what was checked is
// what runs). `path` is how messages show it either way.
struct Program {
  std::string path;
  const Directory* directory = nullptr;
  std::string name;
};

// What a program that was run to its end gave back.
struct Finished {
  int status = 0;     // its exit status; 128 + n for a program ended by signal n (POSIX)
  std::string said;   // what it wrote on standard error, line ends at its end taken off
};

// Runs `program` with `arguments` (its own word not included) to its end,
// detached from the caller: no terminal or console, the null device as its
// standard input and output, standard error read into Finished::said, and
// (POSIX) in a session of its own with the hang-up signals ignored, so that
// neither a hang-up nor a board killing the wrapper's group stops it
// half-way.
Status RunDetached(const Program& program, const std::vector<std::string>& arguments, Finished* finished);

// What the door layer does at the two ends of a visit. The platform calls
// these from the process that outlives the wrapper.
class VisitSteps {
 public:
  virtual ~VisitSteps() = default;
  // zeb NAME IN; true when the visit was opened.
  virtual bool Open() = 0;
  // zeb NAME OUT, after an Open that returned true.
  virtual void Close() = 0;
  // A failure of the visit's processes, told to the sysop.
  virtual void Report(const std::string& message) = 0;

  // How another run of this program takes these steps over: the words it
  // rebuilds them from, and whether it writes on this run's standard error.
  // Windows, which has no fork, starts its watcher that way (RunWatcher);
  // no words: the steps cannot be handed over, and the wrapper does them
  // itself.
  struct Handover {
    std::vector<std::string> words;
    bool standard_error = false;
  };
  virtual Handover HandOver() const { return {}; }
};

// The door as the board gave it, its program found already.
struct Door {
  std::string path;                    // the program file
  std::vector<std::string> arguments;  // POSIX: argv, argv[0] the word the board wrote
  std::string command_line;            // Windows: the whole line the door gets
};

// How a visit ended, for the wrapper's own end.
struct VisitEnd {
  // The door's exit status (an exit code on Windows; on POSIX 128 + n for a
  // door ended by signal n), or the status of a door that could not start.
  int status = 0;
  // POSIX: the signal the wrapper ends by (0 for none): the hang-up it was
  // sent, or the door's own end by SIGHUP, SIGINT or SIGTERM.
  int end_signal = 0;
};

// How long a door and what it started have, after the hang-up is passed on
// to them, before every one of them still there is killed.
constexpr int kGraceMilliseconds = 5000;

// The words this program was started with, `argv` on POSIX systems; on
// Windows the words of its own command line, whole in *line, split as the C
// runtime splits them (the door gets the rest of the line as written).
std::vector<CommandWord> OwnWords(int argc, char** argv, std::string* line);

// Called first thing in main: from here on a hang-up (POSIX: SIGHUP, SIGINT,
// SIGTERM) is held for RunVisit rather than ending the wrapper, and what the
// wrapper was started with (signal dispositions, mask) is kept for the door.
void HoldHangUps();

// Runs one visit: steps.Open(), the door, then steps.Close() after an Open
// that succeeded, whatever ends the door or the wrapper. Every process the
// door started is ended before Close (those that outlive the door, too).
// Closes the visit when the wrapper is killed outright. Returns once every
// process of the visit is gone.
VisitEnd RunVisit(const Door& door, VisitSteps& steps);

// The word after the program's own that makes a run of zeb-door a visit's
// watcher, where the watcher is a run of its own (Windows): RunVisit starts
// `zeb-door --watcher`, then words of the platform's, then the words of
// steps.HandOver().
constexpr const char* kWatcherWord = "--watcher";

// That watcher's run: `words` are the platform's words of its command line,
// `steps` the door layer's steps rebuilt from the rest. Its exit status;
// nullopt where the words are no watcher's, so that the run is a wrapper's
// (always on POSIX systems, whose watcher is a fork of the wrapper).
std::optional<int> RunWatcher(const std::vector<CommandWord>& words, VisitSteps& steps);

// Ends this process the way `signal` ends a program (POSIX).
[[noreturn]] void EndBySignal(int signal);

// Reporting: the system log (POSIX syslog(3), tag "zeb-door", facility user,
// priority warning; Windows: the event log, source "zeb-door"), and standard
// error.
void ReportToSystemLog(const std::string& text);
bool StandardErrorIsFile();
void WriteStandardError(std::string_view text);
// The line end of this system's text ("\n", "\r\n").
const char* LineEnd();

// This program's own file, a whole path (empty when it cannot be told).
std::string OwnPath();
// Whether this run has the superuser's rights (root; on Windows never: an
// administrator's run is trusted as the board's own).
bool IsSuperuser();
// Whether `path` is a regular file this account may run.
bool IsProgram(const std::string& path);
// Whether `path` names anything at all.
bool Exists(const std::string& path);

// Paths as this system writes them. The directories of PATH in order
// (quotes around a Windows entry taken off; an empty entry kept as "");
// nullopt when PATH is not set.
std::optional<std::vector<std::string>> PathDirectories();
// Whether `path` starts at a root ("/...", "C:\...", "\\server\..."),
// and so does not depend on the current directory.
bool IsWholePath(std::string_view path);
// Whether `name` has a directory part (a separator, or a drive on Windows).
bool HasDirectory(std::string_view name);
// `name` in `directory` ("" for the current directory).
std::string InDirectory(const std::string& directory, const std::string& name);
// The directory part of `path`, its last separator kept ("" for none).
std::string DirectoryOf(const std::string& path);
// The file a program named `name` is found as in a directory ("zeb" here,
// "zeb.exe" on Windows where the name has no extension).
std::string ProgramFileName(const std::string& name);

}  // namespace door_process
}  // namespace zeb

#endif  // ZEB_PLATFORM_DOOR_PROCESS_H_
