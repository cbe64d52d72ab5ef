// Ends zeb-door.exe with TerminateProcess at every moment of its start, as a
// board does when the caller hangs up at once, and checks that nothing of
// the visit is left behind; and runs a door that ends by itself leaving a
// child running, which must be gone when the wrapper returns.
//
//   wrapper_killer start FROM TO STEP BOARD WRAPPER
//       for each delay from FROM to TO milliseconds in steps of STEP: starts
//       the wrapper (its door: this program, which starts a child and waits),
//       ends it that long after its start, then waits for every process of
//       the visit to be gone: no zeb-door.exe (wrapper or watcher), no
//       zeb.exe, no door and no child of the door; and no visit left open
//       in BOARD\ZEB.CFL, none counted twice.
//   wrapper_killer leftover TRIES BOARD WRAPPER
//       the door starts a child that would run for a minute and ends with
//       exit code 5: when the wrapper returns, with that code, the child is
//       gone and the visit closed and counted once.
//   wrapper_killer door MARKER | parent PIDFILE | child   (the doors it runs)
//
// ZEB names BOARD\ for zeb. Prints one line of figures for each mode.
#include "board_files_windows.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace zeb::testing {
namespace {

constexpr const char* kDoorName = "Start Moment";
// How long the processes of a visit may take to go after the wrapper's end
// (the watcher ends the door, then runs OUT).
constexpr ULONGLONG kGoneWithinMs = 30000;
// How long the doors would run if nothing ended them.
constexpr DWORD kDoorRunsMs = 60000;

std::string BaseName(const std::string& path) {
  const std::size_t separator = path.find_last_of("\\/");
  return separator == std::string::npos ? path : path.substr(separator + 1);
}

// Starts this program as `words` with no window of its own; its process.
HANDLE StartSelf(const std::string& words, DWORD* id) {
  PROCESS_INFORMATION started{};
  if (StartProgram(SelfPath(), "\"" + SelfPath() + "\" " + words, 0, &started) != ERROR_SUCCESS) return nullptr;
  ::CloseHandle(started.hThread);
  if (id != nullptr) *id = started.dwProcessId;
  return started.hProcess;
}

// The doors. "door": notes that it ran, starts a child, waits. "parent":
// starts a child, writes its process id, ends at once with exit code 5.
// "child": waits.
int RunDoor(const std::string& mode, const std::string& file) {
  if (mode == "child") {
    ::Sleep(kDoorRunsMs);
    return 0;
  }
  DWORD child_id = 0;
  const HANDLE child = StartSelf("child", &child_id);
  if (child == nullptr) return 3;
  if (mode == "parent") {
    WriteFile(file, std::to_string(child_id));
    return 5;
  }
  WriteFile(file, std::to_string(::GetCurrentProcessId()));
  ::Sleep(kDoorRunsMs);
  return 0;
}

// The processes of a visit now running: zeb-door.exe, zeb.exe, and this
// program's image but this process (the doors and their children).
std::vector<DWORD> VisitProcesses(int* wrappers, int* zebs, int* doors) {
  *wrappers = *zebs = *doors = 0;
  std::vector<DWORD> found;
  const std::string self = BaseName(SelfPath());
  ForEachProcess([&](const PROCESSENTRY32& entry) {
    int* count = nullptr;
    if (_stricmp(entry.szExeFile, "zeb-door.exe") == 0) count = wrappers;
    if (_stricmp(entry.szExeFile, "zeb.exe") == 0) count = zebs;
    if (_stricmp(entry.szExeFile, self.c_str()) == 0 && entry.th32ProcessID != ::GetCurrentProcessId()) count = doors;
    if (count != nullptr) {
      ++*count;
      found.push_back(entry.th32ProcessID);
    }
  });
  return found;
}

// Ends what a failed try left, so that the next try starts clean.
void EndLeftovers(const std::vector<DWORD>& ids) {
  for (const DWORD id : ids) {
    const HANDLE process = ::OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, id);
    if (process == nullptr) continue;
    ::TerminateProcess(process, 1);
    ::WaitForSingleObject(process, 5000);
    ::CloseHandle(process);
  }
}

HANDLE StartWrapper(const std::string& wrapper, const std::string& door_words) {
  const std::string command =
      "\"" + wrapper + "\" \"" + kDoorName + "\" -- \"" + SelfPath() + "\" " + door_words;
  PROCESS_INFORMATION started{};
  const DWORD error = StartProgram(wrapper, command, 0, &started);
  if (error != ERROR_SUCCESS) {
    std::printf("FAIL: cannot start %s (error %lu)\n", wrapper.c_str(), error);
    return nullptr;
  }
  ::CloseHandle(started.hThread);
  return started.hProcess;
}

// Checks the log after a try: the visit closed, counted at most once (or,
// with `counted_once`, exactly once).
std::string CheckVisit(const Visit& before, const Visit& after, bool counted_once) {
  if (after.found && after.start != 0) return "the visit was left open";
  if (after.accesses > before.accesses + 1) return "counted twice";
  if (counted_once && (!after.found || after.accesses != before.accesses + 1)) return "the visit was not counted";
  return "";
}

int PlayStart(int from, int to, int step, const std::string& board, const std::string& wrapper) {
  const std::string marker = board + "\\door-started";
  const std::string log = board + "\\ZEB.CFL";
  int failures = 0;
  int tries = 0;
  int doors_started = 0;
  int counted = 0;
  double slowest = 0;
  const ULONGLONG began = ::GetTickCount64();
  for (int delay = from; delay <= to; delay += step) {
    ++tries;
    ::DeleteFileA(marker.c_str());
    const Visit before = ReadVisit(log, kDoorName);
    const HANDLE process = StartWrapper(wrapper, "door \"" + marker + "\"");
    if (process == nullptr) return 1;
    ::Sleep(static_cast<DWORD>(delay));
    ::TerminateProcess(process, 1);
    ::WaitForSingleObject(process, 5000);
    ::CloseHandle(process);
    const ULONGLONG ended_at = ::GetTickCount64();

    std::string problem;
    int wrappers = 0;
    int zebs = 0;
    int doors = 0;
    std::vector<DWORD> left;
    for (;;) {
      left = VisitProcesses(&wrappers, &zebs, &doors);
      if (left.empty() || ::GetTickCount64() - ended_at > kGoneWithinMs) break;
      ::Sleep(10);
    }
    slowest = std::max(slowest, static_cast<double>(::GetTickCount64() - ended_at) / 1000.0);
    if (!left.empty()) {
      problem = std::to_string(wrappers) + " zeb-door.exe, " + std::to_string(zebs) + " zeb.exe and " +
                std::to_string(doors) + " door processes left running";
      EndLeftovers(left);
    }
    if (Exists(marker)) ++doors_started;
    const Visit after = ReadVisit(log, kDoorName);
    if (after.accesses > before.accesses) ++counted;
    const std::string visit = CheckVisit(before, after, false);
    if (!visit.empty()) problem = Joined(problem, visit);
    if (!problem.empty()) {
      ++failures;
      std::printf("FAIL: ended %d ms after its start: %s\n", delay, problem.c_str());
    }
    std::fflush(stdout);
  }
  std::printf("start %d-%d ms in %d ms steps: %d tries, %d failed, %d visits counted, %d doors started; all gone "
              "within %.2f s of the end; %.1f s in all\n",
              from, to, step, tries, failures, counted, doors_started, slowest,
              static_cast<double>(::GetTickCount64() - began) / 1000.0);
  return failures == 0 ? 0 : 1;
}

int PlayLeftover(int tries, const std::string& board, const std::string& wrapper) {
  const std::string pid_file = board + "\\door-child";
  const std::string log = board + "\\ZEB.CFL";
  int failures = 0;
  for (int attempt = 1; attempt <= tries; ++attempt) {
    ::DeleteFileA(pid_file.c_str());
    const Visit before = ReadVisit(log, kDoorName);
    const HANDLE process = StartWrapper(wrapper, "parent \"" + pid_file + "\"");
    if (process == nullptr) return 1;
    std::string problem;
    DWORD code = 0;
    if (::WaitForSingleObject(process, kDoorRunsMs / 2) != WAIT_OBJECT_0) {
      problem = "the wrapper had not returned after 30 s";
      ::TerminateProcess(process, 1);
    } else if (::GetExitCodeProcess(process, &code) && code != 5) {
      problem = "the wrapper returned " + std::to_string(code) + ", not the door's 5";
    }
    ::CloseHandle(process);
    // At once: the child must already be gone.
    const DWORD child = static_cast<DWORD>(std::strtoul(ReadFile(pid_file).c_str(), nullptr, 10));
    if (child == 0) {
      problem = Joined(problem, "the door did not start its child");
    } else if (IsRunning(child)) {
      problem = Joined(problem, "the door's child was still running when the wrapper returned");
      EndLeftovers({child});
    }
    const std::string visit = CheckVisit(before, ReadVisit(log, kDoorName), true);
    if (!visit.empty()) problem = Joined(problem, visit);
    if (!problem.empty()) {
      ++failures;
      std::printf("FAIL: leftover, try %d: %s\n", attempt, problem.c_str());
    }
  }
  std::printf("leftover %d tries: %d failed (the door's child gone when the wrapper returned)\n", tries, failures);
  return failures == 0 ? 0 : 1;
}

}  // namespace
}  // namespace zeb::testing

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (argc == 3 && (mode == "door" || mode == "parent")) return zeb::testing::RunDoor(mode, argv[2]);
  if (argc == 2 && mode == "child") return zeb::testing::RunDoor(mode, "");
  if (argc == 7 && mode == "start" && std::atoi(argv[4]) > 0) {
    return zeb::testing::PlayStart(std::atoi(argv[2]), std::atoi(argv[3]), std::atoi(argv[4]), argv[5], argv[6]);
  }
  if (argc == 5 && mode == "leftover") return zeb::testing::PlayLeftover(std::atoi(argv[2]), argv[3], argv[4]);
  std::fprintf(stderr,
               "usage: wrapper_killer start FROM TO STEP BOARD WRAPPER\n"
               "       wrapper_killer leftover TRIES BOARD WRAPPER\n"
               "       wrapper_killer door MARKER | parent PIDFILE | child\n");
  return 2;
}
