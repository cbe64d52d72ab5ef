#include <cstdlib>

#include "platform/environment.h"

namespace zeb {

std::optional<std::string> GetEnvironment(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

}  // namespace zeb
