// A small error value for operations that can fail: what was being done, and
// the operating system's reason. Only the run sequence turns one into a
// console message and an exit code.
#ifndef ZEB_PLATFORM_STATUS_H_
#define ZEB_PLATFORM_STATUS_H_

#include <string>
#include <utility>

namespace zeb {

class [[nodiscard]] Status {
 public:
  static Status Ok() { return Status(); }
  static Status Error(std::string message) { return Status(std::move(message)); }

  bool ok() const { return !failed_; }
  // "what was being done: why", empty when ok().
  const std::string& message() const { return message_; }

 private:
  Status() = default;
  explicit Status(std::string message) : failed_(true), message_(std::move(message)) {}

  bool failed_ = false;
  std::string message_;
};

}  // namespace zeb

#endif  // ZEB_PLATFORM_STATUS_H_
