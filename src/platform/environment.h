#ifndef ZEB_PLATFORM_ENVIRONMENT_H_
#define ZEB_PLATFORM_ENVIRONMENT_H_

#include <optional>
#include <string>

namespace zeb {

// The value of an environment variable; nullopt when it is not set (an empty
// value is a value).
std::optional<std::string> GetEnvironment(const char* name);

}  // namespace zeb

#endif  // ZEB_PLATFORM_ENVIRONMENT_H_
