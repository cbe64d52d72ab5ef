// Who a run acts as. Boards run zeb as their own account and as root (a
// sysop's RESET, a nightly job), in directories that the board's account,
// and so every door it runs, can write. A door that is broken into can plant
// links and files there; a run as root must not be able to write, create or
// show through them anything that account could not reach itself.
#ifndef ZEB_PLATFORM_PRIVILEGE_H_
#define ZEB_PLATFORM_PRIVILEGE_H_

#include <string>

#include "platform/status.h"

namespace zeb {

// Called before any file in `directory` is opened or created. A run as the
// superuser in a directory that belongs to another account becomes that
// account for good (its user and group from the directory itself, no
// supplementary groups), so every file it creates is that account's and a
// planted link reaches only what the account could reach. With
// `refuse_shared`, a directory that belongs to the superuser but that others
// may write (a group other than the superuser's, or everyone, sticky or not)
// is refused with Status::Code::kUnsafe. Any other run is left as it is. No
// user database is consulted.
Status WorkAsOwnerOf(const std::string& directory, bool refuse_shared = true);

}  // namespace zeb

#endif  // ZEB_PLATFORM_PRIVILEGE_H_
