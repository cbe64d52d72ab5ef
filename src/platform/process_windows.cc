#define NOMINMAX
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cstdlib>
#include <vector>

#include "platform/process.h"
#include "platform/system_error.h"

namespace zeb {
namespace process {
namespace {

Status Failed(std::string what) { return Status::SystemError(std::move(what), SystemMessage(::GetLastError())); }

// Handles a process started with only some handles inherited is given:
// STARTUPINFOEX's list, where the system has it.
class InheritList {
 public:
  explicit InheritList(const std::vector<HANDLE>& handles) : handles_(handles) {
    if (handles_.empty()) return;
    SIZE_T size = 0;
    ::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    buffer_.resize(size);
    auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(buffer_.data());
    if (size == 0 || !::InitializeProcThreadAttributeList(list, 1, 0, &size)) return;
    if (!::UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles_.data(),
                                     handles_.size() * sizeof(HANDLE), nullptr, nullptr)) {
      ::DeleteProcThreadAttributeList(list);
      return;
    }
    list_ = list;
  }
  ~InheritList() {
    if (list_ != nullptr) ::DeleteProcThreadAttributeList(list_);
  }
  InheritList(const InheritList&) = delete;
  InheritList& operator=(const InheritList&) = delete;

  LPPROC_THREAD_ATTRIBUTE_LIST list() const { return list_; }

 private:
  std::vector<HANDLE> handles_;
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
  InheritList list(start.inherit_all ? std::vector<HANDLE>() : unique);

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

Status MakeJob(Handle* job) {
  const HANDLE handle = ::CreateJobObjectA(nullptr, nullptr);
  if (handle == nullptr) return Failed("cannot make a job for the door");
  *job = Handle(handle);
  return Status::Ok();
}

Status JoinJob(const Handle& job) {
  if (!::AssignProcessToJobObject(job.get(), ::GetCurrentProcess())) return Failed("cannot join the door's job");
  return Status::Ok();
}

void TerminateJob(const Handle& job, std::uint32_t exit_code) { ::TerminateJobObject(job.get(), exit_code); }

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
