// What the Windows programs that play a board against zeb-door.exe
// (board_player_windows.cc, wrapper_killer_windows.cc) share: the board's files and
// its log's records, and the processes they start and look for.
#ifndef ZEB_TESTS_WINDOWS_BOARD_FILES_WINDOWS_H_
#define ZEB_TESTS_WINDOWS_BOARD_FILES_WINDOWS_H_

#define NOMINMAX
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <tlhelp32.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace zeb::testing {

// A record of the board's log BOARD\ZEB.CFL, and the door's name at its
// start (padded with NULs).
constexpr std::size_t kRecordSize = 41;
constexpr std::size_t kNameSize = 22;

inline bool Exists(const std::string& path) { return ::GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream data;
  data << in.rdbuf();
  return data.str();
}

// Writes `text` as the whole of `path` at once: into PATH.tmp, then moved
// over PATH, so that a reader never sees it in part.
inline void WriteFile(const std::string& path, const std::string& text) {
  {
    std::ofstream out(path + ".tmp", std::ios::binary);
    out << text;
  }
  ::MoveFileExA((path + ".tmp").c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING);
}

// This program's file.
inline std::string SelfPath() {
  char self[MAX_PATH];
  const DWORD length = ::GetModuleFileNameA(nullptr, self, MAX_PATH);
  return std::string(self, length);
}

// A door's visit as the log's last record of it holds it.
struct Visit {
  bool found = false;
  int32_t start = 0;  // 0 when the visit is closed
  uint16_t accesses = 0;
};

inline Visit ReadVisit(const std::string& log, const std::string& door_name) {
  const std::string data = ReadFile(log);
  Visit visit;
  for (std::size_t at = 0; at + kRecordSize <= data.size(); at += kRecordSize) {
    const std::string name(data.c_str() + at, strnlen(data.c_str() + at, kNameSize));
    if (name != door_name) continue;
    const auto byte = [&](std::size_t i) { return static_cast<uint32_t>(static_cast<unsigned char>(data[at + i])); };
    visit.found = true;
    visit.start = static_cast<int32_t>(byte(22) | byte(23) << 8 | byte(24) << 16 | byte(25) << 24);
    visit.accesses = static_cast<uint16_t>(byte(26) | byte(27) << 8);
  }
  return visit;
}

// Calls `each` with every process now running; false, calling it for none,
// when they cannot be listed.
template <typename Each>
bool ForEachProcess(Each each) {
  const HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return false;
  PROCESSENTRY32 entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = ::Process32First(snapshot, &entry); more; more = ::Process32Next(snapshot, &entry)) each(entry);
  ::CloseHandle(snapshot);
  return true;
}

inline bool IsRunning(DWORD id) {
  const HANDLE process = ::OpenProcess(SYNCHRONIZE, FALSE, id);
  if (process == nullptr) return false;
  const bool running = ::WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
  ::CloseHandle(process);
  return running;
}

// Starts `program` with the command line `command` and CreateProcessA's
// `flags`, inheriting no handle: ERROR_SUCCESS and `started` filled in, or
// the system's error.
inline DWORD StartProgram(const std::string& program, const std::string& command, DWORD flags,
                          PROCESS_INFORMATION* started) {
  std::vector<char> line(command.begin(), command.end());
  line.push_back('\0');
  STARTUPINFOA info{};
  info.cb = sizeof info;
  *started = PROCESS_INFORMATION{};
  return ::CreateProcessA(program.c_str(), line.data(), nullptr, nullptr, FALSE, flags, nullptr, nullptr, &info,
                          started)
             ? ERROR_SUCCESS
             : ::GetLastError();
}

// A try's problems, one after the other.
inline std::string Joined(const std::string& problem, const std::string& more) {
  return problem.empty() ? more : problem + "; " + more;
}

}  // namespace zeb::testing

#endif  // ZEB_TESTS_WINDOWS_BOARD_FILES_WINDOWS_H_
