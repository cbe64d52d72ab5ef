#include "platform/privilege.h"

namespace zeb {

// Windows hands a directory's access rules down to the files made in it,
// and a link needs the administrator to make, so a run stays who it is.
Status OpenTrustedDirectory(const std::string& prefix, std::initializer_list<RunFile>, Directory* directory,
                            PathStart) {
  return directory->Open(prefix);
}

}  // namespace zeb
