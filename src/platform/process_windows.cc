#define NOMINMAX
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cstdlib>
#include <utility>
#include <vector>

#include "platform/process_windows.h"
#include "platform/system_error.h"

namespace zeb {
namespace process {
namespace {

Status Failed(std::string what) { return Status::SystemError(std::move(what), SystemMessage(::GetLastError())); }

// The attributes of a start, where the system takes them: the handles a
// program started with only some handles inherited is given, and the jobs
// it is in from its start.
class Attributes {
 public:
  Attributes(const std::vector<HANDLE>& handles, const std::vector<HANDLE>& jobs) : handles_(handles), jobs_(jobs) {
    const DWORD count = (handles_.empty() ? 0 : 1) + (jobs_.empty() ? 0 : 1);
    if (count == 0) return;
    SIZE_T size = 0;
    ::InitializeProcThreadAttributeList(nullptr, count, 0, &size);
    buffer_.resize(size);
    auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(buffer_.data());
    if (size == 0 || !::InitializeProcThreadAttributeList(list, count, 0, &size)) return;
    list_ = list;
    if (!handles_.empty() &&
        !::UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles_.data(),
                                     handles_.size() * sizeof(HANDLE), nullptr, nullptr)) {
      handles_.clear();
    }
    // Older systems do not know the job list: the start goes on without it.
    if (!jobs_.empty() && !::UpdateProcThreadAttribute(list, 0, kJobList, jobs_.data(), jobs_.size() * sizeof(HANDLE),
                                                       nullptr, nullptr)) {
      jobs_.clear();
    }
    if (handles_.empty() && jobs_.empty()) {
      ::DeleteProcThreadAttributeList(list_);
      list_ = nullptr;
    }
  }
  ~Attributes() {
    if (list_ != nullptr) ::DeleteProcThreadAttributeList(list_);
  }
  Attributes(const Attributes&) = delete;
  Attributes& operator=(const Attributes&) = delete;

  LPPROC_THREAD_ATTRIBUTE_LIST list() const { return list_; }
  bool has_jobs() const { return list_ != nullptr && !jobs_.empty(); }

 private:
  // PROC_THREAD_ATTRIBUTE_JOB_LIST (Windows 10), which older headers lack.
  static constexpr DWORD_PTR kJobList = 0x0002000D;

  std::vector<HANDLE> handles_;
  std::vector<HANDLE> jobs_;
  std::vector<char> buffer_;
  LPPROC_THREAD_ATTRIBUTE_LIST list_ = nullptr;
};

}  // namespace

Handle& Handle::operator=(Handle&& other) noexcept {
  if (this != &other) {
    reset();
    handle_ = other.release();
  }
  return *this;
}

Handle::~Handle() { reset(); }

NativeHandle Handle::release() {
  NativeHandle handle = handle_;
  handle_ = nullptr;
  return handle;
}

void Handle::reset() {
  if (handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE) ::CloseHandle(handle_);
  handle_ = nullptr;
}

std::string HandleNumber(NativeHandle handle) {
  return std::to_string(static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(handle)));
}

bool HandleFromNumber(std::string_view text, NativeHandle* handle) {
  if (text.empty() || text.size() > 20) return false;
  unsigned long long value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  if (value == 0 || value > UINTPTR_MAX) return false;
  *handle = reinterpret_cast<NativeHandle>(static_cast<std::uintptr_t>(value));
  return true;
}

Status StartProgram(const Start& start, Started* started) {
  std::vector<HANDLE> inherited;
  if (start.standard_handles) {
    for (HANDLE handle : {start.input, start.output, start.error}) {
      if (handle != nullptr) inherited.push_back(handle);
    }
  }
  for (HANDLE handle : start.inherit) inherited.push_back(handle);
  // The same handle twice makes the list invalid.
  std::vector<HANDLE> unique;
  for (HANDLE handle : inherited) {
    bool seen = false;
    for (HANDLE other : unique) seen = seen || other == handle;
    if (!seen) unique.push_back(handle);
  }
  Attributes list(start.inherit_all ? std::vector<HANDLE>() : unique, start.jobs);

  STARTUPINFOEXA info{};
  info.StartupInfo.cb = sizeof(STARTUPINFOA);
  DWORD flags = 0;
  if (list.list() != nullptr) {
    info.StartupInfo.cb = sizeof(info);
    info.lpAttributeList = list.list();
    flags |= EXTENDED_STARTUPINFO_PRESENT;
  }
  if (start.standard_handles) {
    info.StartupInfo.dwFlags |= STARTF_USESTDHANDLES;
    info.StartupInfo.hStdInput = start.input;
    info.StartupInfo.hStdOutput = start.output;
    info.StartupInfo.hStdError = start.error;
  }
  if (start.detached) flags |= DETACHED_PROCESS;
  if (start.suspended) flags |= CREATE_SUSPENDED;
  // Without a list, only the inheritable handles named are wanted; where the
  // system takes no list, the child gets every inheritable handle.
  const BOOL inherit = start.inherit_all || !unique.empty();
  std::vector<char> line(start.command_line.begin(), start.command_line.end());
  line.push_back('\0');

  PROCESS_INFORMATION info_out{};
  BOOL ok = FALSE;
  if (start.break_away) {
    ok = ::CreateProcessA(start.application.c_str(), line.data(), nullptr, nullptr, inherit,
                          flags | CREATE_BREAKAWAY_FROM_JOB, nullptr, nullptr, &info.StartupInfo, &info_out);
    // A job that does not allow it refuses the whole start.
    if (!ok && ::GetLastError() != ERROR_ACCESS_DENIED) return Failed("cannot start " + start.application);
  }
  if (!ok) {
    ok = ::CreateProcessA(start.application.c_str(), line.data(), nullptr, nullptr, inherit, flags, nullptr,
                          nullptr, &info.StartupInfo, &info_out);
  }
  if (!ok) return Failed("cannot start " + start.application);
  started->process = Handle(info_out.hProcess);
  started->thread = Handle(info_out.hThread);
  started->id = info_out.dwProcessId;
  started->in_jobs = list.has_jobs();
  return Status::Ok();
}

Status Resume(const Handle& thread) {
  if (::ResumeThread(thread.get()) == static_cast<DWORD>(-1)) return Failed("cannot resume the door");
  return Status::Ok();
}

bool WaitForExit(const Handle& process, int milliseconds, std::uint32_t* exit_code) {
  const DWORD limit = milliseconds < 0 ? INFINITE : static_cast<DWORD>(milliseconds);
  if (::WaitForSingleObject(process.get(), limit) != WAIT_OBJECT_0) return false;
  DWORD code = 0;
  if (!::GetExitCodeProcess(process.get(), &code)) code = 1;
  if (exit_code != nullptr) *exit_code = code;
  return true;
}

void Terminate(const Handle& process, std::uint32_t exit_code) { ::TerminateProcess(process.get(), exit_code); }

namespace {

Status SetLimits(HANDLE job, bool kill_on_close) {
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  if (kill_on_close) limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  if (!::SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits)) {
    return Failed("cannot set a job's limits");
  }
  return Status::Ok();
}

}  // namespace

Status MakeJob(bool kill_on_close, Handle* job) {
  Handle made(::CreateJobObjectA(nullptr, nullptr));
  if (!made.valid()) return Failed("cannot make a job");
  if (kill_on_close) {
    const Status set = SetLimits(made.get(), true);
    if (!set.ok()) return set;
  }
  *job = std::move(made);
  return Status::Ok();
}

Status SetKillOnClose(const Handle& job, bool kill_on_close) { return SetLimits(job.get(), kill_on_close); }

Status AssignToJob(const Handle& job, const Handle& process) {
  if (!::AssignProcessToJobObject(job.get(), process.get())) return Failed("cannot put the door in its job");
  return Status::Ok();
}

bool EndJob(const Handle& job, std::uint32_t exit_code, int milliseconds) {
  const ULONGLONG until = ::GetTickCount64() + static_cast<ULONGLONG>(milliseconds < 0 ? 0 : milliseconds);
  for (DWORD pause = 1;; pause = pause < 16 ? pause * 2 : 16) {
    JOBOBJECT_BASIC_ACCOUNTING_INFORMATION accounting{};
    if (!::QueryInformationJobObject(job.get(), JobObjectBasicAccountingInformation, &accounting, sizeof accounting,
                                     nullptr)) {
      return false;
    }
    if (accounting.ActiveProcesses == 0) return true;
    if (::GetTickCount64() >= until) return false;
    ::TerminateJobObject(job.get(), exit_code);
    ::Sleep(pause);
  }
}

Status MakePipe(Handle* read, Handle* write) {
  HANDLE read_end = nullptr;
  HANDLE write_end = nullptr;
  if (!::CreatePipe(&read_end, &write_end, nullptr, 0)) return Failed("cannot make a pipe");
  *read = Handle(read_end);
  *write = Handle(write_end);
  return Status::Ok();
}

Status SetInheritable(NativeHandle handle, bool inheritable) {
  if (!::SetHandleInformation(handle, HANDLE_FLAG_INHERIT, inheritable ? HANDLE_FLAG_INHERIT : 0)) {
    return Failed("cannot set a handle's inheritance");
  }
  return Status::Ok();
}

Status ReadSome(const Handle& pipe, std::string* data, bool* ended) {
  char buffer[4096];
  DWORD got = 0;
  *ended = false;
  if (!::ReadFile(pipe.get(), buffer, sizeof buffer, &got, nullptr)) {
    const DWORD error = ::GetLastError();
    if (error == ERROR_BROKEN_PIPE || error == ERROR_NO_DATA || error == ERROR_PIPE_NOT_CONNECTED) {
      *ended = true;
      return Status::Ok();
    }
    return Status::SystemError("cannot read a pipe", SystemMessage(error));
  }
  if (got == 0) *ended = true;
  data->append(buffer, got);
  return Status::Ok();
}

Status WriteAll(const Handle& pipe, std::string_view data) {
  while (!data.empty()) {
    DWORD written = 0;
    const DWORD chunk = data.size() > 0x10000 ? 0x10000 : static_cast<DWORD>(data.size());
    if (!::WriteFile(pipe.get(), data.data(), chunk, &written, nullptr) || written == 0) {
      return Failed("cannot write a pipe");
    }
    data.remove_prefix(written);
  }
  return Status::Ok();
}

Status DuplicateInto(const Handle& target, NativeHandle handle, std::string* number) {
  HANDLE copy = nullptr;
  if (!::DuplicateHandle(::GetCurrentProcess(), handle, target.get(), &copy, 0, FALSE, DUPLICATE_SAME_ACCESS)) {
    return Failed("cannot pass a handle on");
  }
  *number = HandleNumber(copy);
  return Status::Ok();
}

Status OpenNullDevice(Handle* handle) {
  SECURITY_ATTRIBUTES attributes{};
  attributes.nLength = sizeof attributes;
  attributes.bInheritHandle = TRUE;
  const HANDLE nul = ::CreateFileA("NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                   &attributes, OPEN_EXISTING, 0, nullptr);
  if (nul == INVALID_HANDLE_VALUE) return Failed("cannot open NUL");
  *handle = Handle(nul);
  return Status::Ok();
}

NativeHandle StandardError() {
  const HANDLE handle = ::GetStdHandle(STD_ERROR_HANDLE);
  return handle == INVALID_HANDLE_VALUE ? nullptr : handle;
}

bool StandardErrorIsFile() {
  const HANDLE handle = StandardError();
  return handle != nullptr && ::GetFileType(handle) == FILE_TYPE_DISK;
}

void WriteStandardError(std::string_view text) {
  const HANDLE handle = StandardError();
  if (handle == nullptr) return;
  while (!text.empty()) {
    DWORD written = 0;
    const DWORD chunk = text.size() > 0x10000 ? 0x10000 : static_cast<DWORD>(text.size());
    if (!::WriteFile(handle, text.data(), chunk, &written, nullptr) || written == 0) return;
    text.remove_prefix(written);
  }
}

void ReportToEventLog(const char* source, const std::string& text) {
  const HANDLE log = ::RegisterEventSourceA(nullptr, source);
  if (log == nullptr) return;
  const char* strings[] = {text.c_str()};
  ::ReportEventA(log, EVENTLOG_WARNING_TYPE, 0, 0, nullptr, 1, 0, strings, nullptr);
  ::DeregisterEventSource(log);
}

namespace {
BOOL WINAPI OnConsoleEvent(DWORD event) { return event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT; }
}  // namespace

void IgnoreConsoleInterrupts() { ::SetConsoleCtrlHandler(OnConsoleEvent, TRUE); }

std::string OwnCommandLine() {
  const char* line = ::GetCommandLineA();
  return line == nullptr ? std::string() : std::string(line);
}

std::string OwnPath() {
  std::vector<char> buffer(MAX_PATH);
  for (;;) {
    const DWORD length = ::GetModuleFileNameA(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) return std::string();
    if (length < buffer.size()) return std::string(buffer.data(), length);
    buffer.resize(buffer.size() * 2);
  }
}

std::string SystemDirectory() {
  char buffer[MAX_PATH];
  const UINT length = ::GetSystemDirectoryA(buffer, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return "C:\\Windows\\System32";
  return std::string(buffer, length);
}

FileKind KindOf(const std::string& path) {
  const DWORD attributes = ::GetFileAttributesA(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return FileKind::kMissing;
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) return FileKind::kDirectory;
  return FileKind::kRegular;
}

}  // namespace process
}  // namespace zeb
