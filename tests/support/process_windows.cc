#define NOMINMAX
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <mutex>

#include "base/command_line.h"
#include "support/process.h"

namespace zeb::testing {
namespace {

// One argument, quoted so that the C runtime's splitting gives it back.
void AppendQuoted(const std::string& argument, std::string* command_line) {
  if (!command_line->empty()) *command_line += ' ';
  *command_line += QuoteCommandWord(argument);
}

std::string EnvironmentBlock(std::map<std::string, std::string> environment) {
  // Windows itself needs these in every process; the child's view of the
  // rest of the environment stays exactly what the test chose.
  for (const char* name : {"SystemRoot", "windir"}) {
    if (environment.count(name) != 0) continue;
    char value[MAX_PATH];
    const DWORD length = ::GetEnvironmentVariableA(name, value, sizeof value);
    if (length > 0 && length < sizeof value) environment[name] = std::string(value, length);
  }
  std::string block;
  for (const auto& [key, value] : environment) {
    block += key;
    block += '=';
    block += value;
    block += '\0';
  }
  if (environment.empty()) block += '\0';
  block += '\0';
  return block;
}

// Reads the pipe until every writer has closed it.
void Drain(HANDLE pipe, std::string* sink) {
  char buffer[65536];
  DWORD got = 0;
  while (::ReadFile(pipe, buffer, sizeof buffer, &got, nullptr) && got > 0) sink->append(buffer, got);
}

struct DrainJob {
  HANDLE pipe;
  std::string* sink;
};

DWORD WINAPI DrainThread(void* job) {
  Drain(static_cast<DrainJob*>(job)->pipe, static_cast<DrainJob*>(job)->sink);
  return 0;
}

}  // namespace

ProcessResult RunProcess(const std::vector<std::string>& argv, const ProcessOptions& options) {
  ProcessResult result;
  if (argv.empty()) return result;
  if (options.file_size_limit) {
    // Windows has no such limit for a process; ZebTest::CanLimitFileSize()
    // tells tests so before they ask.
    result.standard_error = "RunProcess: a file size limit cannot be imposed on Windows\n";
    return result;
  }

  std::string command_line;
  for (const std::string& argument : argv) AppendQuoted(argument, &command_line);
  std::string environment = EnvironmentBlock(options.environment);

  // A child inherits every inheritable handle of the parent, so while one
  // thread starts a child no other may hold the ends meant for its own: a
  // stray copy of a pipe's writing end would keep that pipe open until the
  // wrong child ends.
  static std::mutex starting;
  std::unique_lock<std::mutex> hold(starting);
  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE out_read, out_write, err_read, err_write;
  if (!::CreatePipe(&out_read, &out_write, &inheritable, 0)) return result;
  if (!::CreatePipe(&err_read, &err_write, &inheritable, 0)) {
    ::CloseHandle(out_read);
    ::CloseHandle(out_write);
    return result;
  }
  ::SetHandleInformation(out_read, HANDLE_FLAG_INHERIT, 0);
  ::SetHandleInformation(err_read, HANDLE_FLAG_INHERIT, 0);
  const HANDLE null_input = ::CreateFileA("NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable,
                                          OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);

  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = null_input;
  startup.hStdOutput = out_write;
  startup.hStdError = err_write;
  PROCESS_INFORMATION process{};
  BOOL started = FALSE;
  DWORD start_error = 0;
  // Wine now and then fails to bring up a new process when many start at
  // once (ERROR_INTERNAL_ERROR); such a child never ran, so it is started
  // again.
  for (int attempt = 0; attempt < 5 && !started; ++attempt) {
    started = ::CreateProcessA(argv[0].c_str(), command_line.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW,
                               environment.data(),
                               options.working_directory.empty() ? nullptr : options.working_directory.c_str(),
                               &startup, &process);
    start_error = started ? 0 : ::GetLastError();
    if (start_error != ERROR_INTERNAL_ERROR) break;
  }
  // Only the child may hold the writing ends now, so the reads below end
  // when it does.
  ::CloseHandle(out_write);
  ::CloseHandle(err_write);
  if (null_input != INVALID_HANDLE_VALUE) ::CloseHandle(null_input);
  hold.unlock();
  if (!started) {
    result.standard_error =
        "RunProcess: cannot start " + argv[0] + ": system error " + std::to_string(start_error) + "\n";
  } else {
    // Both pipes are read at once, so a child that fills one cannot stall
    // while the other is waited on.
    DrainJob error_job{err_read, &result.standard_error};
    const HANDLE error_reader = ::CreateThread(nullptr, 0, DrainThread, &error_job, 0, nullptr);
    if (error_reader == nullptr) DrainThread(&error_job);
    Drain(out_read, &result.standard_output);
    if (error_reader != nullptr) {
      ::WaitForSingleObject(error_reader, INFINITE);
      ::CloseHandle(error_reader);
    }
    ::WaitForSingleObject(process.hProcess, INFINITE);
    DWORD exit_code = 0;
    // Codes from 0xC0000000 up are exceptions that ended the process.
    if (::GetExitCodeProcess(process.hProcess, &exit_code) && exit_code < 0xC0000000u) {
      result.exit_code = static_cast<int>(exit_code);
    }
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
  }
  ::CloseHandle(out_read);
  ::CloseHandle(err_read);
  return result;
}

}  // namespace zeb::testing
