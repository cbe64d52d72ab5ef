// Plays a Windows board that ends a door's wrapper with TerminateProcess when
// the caller hangs up, as boards do, at one moment of the visit, again and
// again; then checks that each visit was closed in the log, that the door
// and everything the wrapper started are gone, and prints the figures.
//
//   board_player MOMENT TRIES BOARD WRAPPER   (ZEB names BOARD\ for zeb)
//   board_player door MARKER RELEASE          (the door it runs)
//
// MOMENT is one of
//   in    the wrapper ended while IN waits for the board's lock, held here
//   door  ended while the door runs
//   out   ended while OUT waits for the board's lock, held here
//   batch the door, a batch file, runs the door program: the wrapper is
//         ended while the program runs, which must go too
//   job   the door runs, and the board ends its whole job (which lets
//         programs break away) instead of the one process
// The door writes its process id into MARKER and runs until RELEASE exists.
#include "board_files_windows.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace zeb::testing {
namespace {

constexpr const char* kDoorName = "Hang Up";
constexpr DWORD kClosedWithinMs = 30000;

int RunDoor(const std::string& marker, const std::string& release) {
  WriteFile(marker, std::to_string(::GetCurrentProcessId()));
  for (int i = 0; i < 6000 && !Exists(release); ++i) ::Sleep(20);
  return 0;
}

// The processes now running this image name (the wrapper and its watcher).
int CountProcesses(const char* image) {
  int count = 0;
  const bool listed = ForEachProcess([&](const PROCESSENTRY32& entry) {
    if (_stricmp(entry.szExeFile, image) == 0) ++count;
  });
  return listed ? count : -1;
}

class BoardLock {
 public:
  explicit BoardLock(const std::string& path) {
    file_ = ::CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                          OPEN_ALWAYS, 0, nullptr);
    OVERLAPPED at{};
    locked_ = file_ != INVALID_HANDLE_VALUE && ::LockFileEx(file_, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &at);
  }
  ~BoardLock() { Release(); }
  bool locked() const { return locked_; }
  void Release() {
    if (locked_) {
      OVERLAPPED at{};
      ::UnlockFileEx(file_, 0, 1, 0, &at);
      locked_ = false;
    }
    if (file_ != INVALID_HANDLE_VALUE) ::CloseHandle(file_);
    file_ = INVALID_HANDLE_VALUE;
  }

 private:
  HANDLE file_ = INVALID_HANDLE_VALUE;
  bool locked_ = false;
};

double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

double Seconds(ULONGLONG from) { return static_cast<double>(::GetTickCount64() - from) / 1000.0; }

// Waits for the door's marker; its process, or null. *wrapper_ended tells
// that the wrapper ended before the marker came.
HANDLE WaitForDoor(const std::string& marker, HANDLE wrapper, DWORD* id, bool* wrapper_ended) {
  *id = 0;
  *wrapper_ended = false;
  for (int i = 0; i < 1500 && *id == 0 && !*wrapper_ended; ++i) {
    if (Exists(marker)) *id = static_cast<DWORD>(std::strtoul(ReadFile(marker).c_str(), nullptr, 10));
    if (*id == 0) *wrapper_ended = ::WaitForSingleObject(wrapper, 20) == WAIT_OBJECT_0;
  }
  if (*id == 0 && Exists(marker)) *id = static_cast<DWORD>(std::strtoul(ReadFile(marker).c_str(), nullptr, 10));
  if (*id == 0) return nullptr;
  return ::OpenProcess(SYNCHRONIZE, FALSE, *id);
}

int Play(const std::string& moment, int tries, const std::string& board, const std::string& wrapper) {
  const std::string self = SelfPath();
  const std::string marker = board + "\\door-started";
  const std::string release = board + "\\door-release";
  const std::string log = board + "\\ZEB.CFL";
  std::string door_command = "\"" + self + "\" door";
  if (moment == "batch") {
    door_command = "\"" + board + "\\hang-up door.cmd\"";
    std::ofstream(board + "\\hang-up door.cmd", std::ios::binary) << "@\"" << self << "\" door %1 %2\r\n";
  }
  const std::string command = "\"" + wrapper + "\" \"" + kDoorName + "\" -- " + door_command + " \"" + marker + "\" \"" +
                              release + "\"";
  int failures = 0;
  std::vector<double> gone_after;
  std::vector<double> closed_after;
  int counted = 0;
  // Wine's command interpreter now and then, on a loaded machine, fails to
  // start the program a batch file names ("Can't recognize ... as an
  // internal or external command"), and the wrapper then closes a visit
  // whose door never ran: such a try tells nothing of the wrapper and is made
  // again, a few times at most.
  constexpr int kMostRestarts = 3;
  int restarts = 0;
  for (int attempt = 1; attempt <= tries; ++attempt) {
    ::DeleteFileA(marker.c_str());
    ::DeleteFileA(release.c_str());
    const Visit before = ReadVisit(log, kDoorName);
    std::string problem;

    HANDLE board_job = nullptr;
    if (moment == "job") {
      board_job = ::CreateJobObjectA(nullptr, nullptr);
      JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
      limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_BREAKAWAY_OK;
      ::SetInformationJobObject(board_job, JobObjectExtendedLimitInformation, &limits, sizeof limits);
    }
    BoardLock* lock = moment == "in" ? new BoardLock(board + "\\ZEB.CFK") : nullptr;
    if (lock != nullptr && !lock->locked()) problem = "could not take the board's lock";

    PROCESS_INFORMATION started{};
    const DWORD error = StartProgram(wrapper, command, CREATE_SUSPENDED, &started);
    if (error != ERROR_SUCCESS) {
      std::printf("FAIL: cannot start %s (error %lu)\n", wrapper.c_str(), error);
      return 1;
    }
    if (board_job != nullptr) ::AssignProcessToJobObject(board_job, started.hProcess);
    ::ResumeThread(started.hThread);
    ::CloseHandle(started.hThread);

    HANDLE door = nullptr;
    DWORD door_id = 0;
    ULONGLONG ended_at = 0;
    if (moment == "in") {
      // IN waits for the lock held here: the wrapper ends before it is done.
      ::Sleep(700);
      ended_at = ::GetTickCount64();
      ::TerminateProcess(started.hProcess, 1);
      ::WaitForSingleObject(started.hProcess, 5000);
      lock->Release();
    } else {
      bool wrapper_ended = false;
      door = WaitForDoor(marker, started.hProcess, &door_id, &wrapper_ended);
      if (door == nullptr && wrapper_ended && moment == "batch" && restarts < kMostRestarts) {
        ++restarts;
        --attempt;
        ::CloseHandle(started.hProcess);
        for (int i = 0; i < 1500 && CountProcesses("zeb-door.exe") > 0; ++i) ::Sleep(20);
        continue;
      }
      if (door == nullptr) problem = "the door never started";
      if (moment == "out" && door != nullptr) {
        lock = new BoardLock(board + "\\ZEB.CFK");
        if (!lock->locked()) problem = "could not take the board's lock";
        // The door ends; OUT then waits for the lock held here.
        std::ofstream(release).put('x');
        ::WaitForSingleObject(door, 10000);
        ::Sleep(500);
      }
      ended_at = ::GetTickCount64();
      if (board_job != nullptr) {
        ::TerminateJobObject(board_job, 1);
      } else {
        ::TerminateProcess(started.hProcess, 1);
      }
      ::WaitForSingleObject(started.hProcess, 5000);
      if (lock != nullptr) lock->Release();
    }
    if (door != nullptr) {
      if (::WaitForSingleObject(door, 15000) == WAIT_OBJECT_0) {
        gone_after.push_back(Seconds(ended_at));
      } else {
        problem = Joined(problem, "the door was still running 15 s after the wrapper was ended");
        std::ofstream(release).put('x');
      }
      ::CloseHandle(door);
    }
    ::CloseHandle(started.hProcess);
    delete lock;

    // Everything of the wrapper's goes (the watcher once OUT is done), and
    // then the visit is closed, counted once: for "in", once or, if the
    // wrapper ended before IN began, not at all.
    int left = 0;
    while ((left = CountProcesses("zeb-door.exe")) > 0 && Seconds(ended_at) * 1000 < kClosedWithinMs) ::Sleep(20);
    const Visit after = ReadVisit(log, kDoorName);
    if (left != 0) problem = Joined(problem, std::to_string(left) + " zeb-door.exe left running");
    if (!after.found || after.start != 0) {
      problem = Joined(problem, after.found ? "the visit was left open" : "no visit recorded");
    } else if (after.accesses > before.accesses + 1) {
      problem = Joined(problem, "counted twice");
    } else if (moment != "in" && after.accesses != before.accesses + 1) {
      problem = Joined(problem, "the visit was not counted");
    } else {
      closed_after.push_back(Seconds(ended_at));
      if (after.accesses > before.accesses) ++counted;
    }
    if (moment == "in" && Exists(marker)) {
      problem = Joined(problem, "the door was started after a hang-up during IN");
    }
    if (board_job != nullptr) ::CloseHandle(board_job);

    if (!problem.empty()) {
      ++failures;
      std::printf("FAIL: %s, try %d: %s\n", moment.c_str(), attempt, problem.c_str());
    }
    std::fflush(stdout);
  }
  std::printf("%-5s %2d tries: %2d failed, %2d counted, all gone and the visit closed after median %.2f s (max %.2f s)", moment.c_str(),
              tries, failures, counted, Median(closed_after),
              closed_after.empty() ? 0.0 : *std::max_element(closed_after.begin(), closed_after.end()));
  if (!gone_after.empty()) {
    std::printf(", door gone after median %.2f s (max %.2f s)", Median(gone_after),
                *std::max_element(gone_after.begin(), gone_after.end()));
  }
  if (restarts > 0) std::printf(", %d tries made again (the command interpreter did not start the door)", restarts);
  std::printf("\n");
  return failures == 0 ? 0 : 1;
}

}  // namespace
}  // namespace zeb::testing

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "door") return zeb::testing::RunDoor(argv[2], argv[3]);
  if (argc == 5) {
    const std::string moment = argv[1];
    if (moment == "in" || moment == "door" || moment == "batch" || moment == "out" || moment == "job") {
      return zeb::testing::Play(moment, std::atoi(argv[2]), argv[3], argv[4]);
    }
  }
  std::fprintf(stderr, "usage: board_player in|door|batch|out|job TRIES BOARD WRAPPER\n"
                       "       board_player door MARKER RELEASE\n");
  return 2;
}
