#include "platform/privilege.h"

namespace zeb {

// Windows hands a directory's access rules down to the files made in it,
// and a link needs the administrator to make, so a run stays who it is.
Status WorkAsOwnerOf(const std::string&, bool) { return Status::Ok(); }

}  // namespace zeb
