// Where the wrapper's failures go: always the system log, and standard error
// only when it is a file on disk, since a door's standard error is usually
// the caller's connection. ZEB_DOOR_STDERR=1 copies them to standard error
// whatever it is; ZEB_DOOR_STDERR=0 never does.
#ifndef ZEB_DOOR_REPORTS_H_
#define ZEB_DOOR_REPORTS_H_

#include <string>
#include <string_view>

namespace zeb {
namespace door {

class Reports {
 public:
  // Decides from ZEB_DOOR_STDERR and what standard error is.
  Reports();
  explicit Reports(bool to_standard_error) : to_standard_error_(to_standard_error) {}

  bool to_standard_error() const { return to_standard_error_; }
  void Say(const std::string& message) const;

 private:
  bool to_standard_error_ = false;
};

// Outside text (a door's name, a path, what zeb said) as a report shows it.
std::string Shown(std::string_view text);
// `door "NAME": ` , the start of every report about a door.
std::string AboutDoor(const std::string& name);

}  // namespace door
}  // namespace zeb

#endif  // ZEB_DOOR_REPORTS_H_
