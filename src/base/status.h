// A small error value for operations that can fail: what kind of failure it
// was, what was being done, and the operating system's reason. Only the run
// sequence turns one into a console message and an exit code.
#ifndef ZEB_BASE_STATUS_H_
#define ZEB_BASE_STATUS_H_

#include <string>
#include <utility>

namespace zeb {

class [[nodiscard]] Status {
 public:
  // The kinds of failure that callers tell apart; everything else is kFailed.
  enum class Code {
    kOk,
    kFailed,
    kNoSpace,     // the disk, a quota or the file-size limit is full
    kNotFound,    // the file or a directory on its way does not exist
    kReadFailed,  // a read failed (not the end of the file)
    kBusy,        // a lock stayed taken for the whole of the wait
    kUnsafe,      // refused: others could have planted what is there
    kNotOurs,     // the name belongs to another account, which keeps it
    kStopped,     // the process doing the work stopped, overran its time or died, and was ended
  };

  static Status Ok() { return Status(); }
  static Status Error(std::string message, Code code = Code::kFailed) {
    return Status(code, std::move(message), std::string());
  }
  // A failure of the system call behind `what`, for the system's `reason`.
  static Status SystemError(std::string what, std::string reason, Code code = Code::kFailed) {
    return Status(code, std::move(what), std::move(reason));
  }

  bool ok() const { return code_ == Code::kOk; }
  Code code() const { return code_; }
  // "what was being done: why", empty when ok().
  std::string message() const { return reason_.empty() ? what_ : what_ + ": " + reason_; }
  // What was being done, without the reason.
  const std::string& what() const { return what_; }
  // The system's reason alone, or the whole message when there is none.
  const std::string& reason() const { return reason_.empty() ? what_ : reason_; }

 private:
  Status() = default;
  Status(Code code, std::string what, std::string reason)
      : code_(code), what_(std::move(what)), reason_(std::move(reason)) {}

  Code code_ = Code::kOk;
  std::string what_;
  std::string reason_;
};

}  // namespace zeb

#endif  // ZEB_BASE_STATUS_H_
