// Who a run acts as. Boards run zeb as their own account and as root (a
// sysop's RESET, a nightly job), in directories that the board's account,
// and so every door it runs, can write. A door that is broken into can plant
// links and files there, and rename or swap the directories it controls; a
// run as root must not be able to write, create or show through them
// anything that account could not reach itself.
#ifndef ZEB_PLATFORM_PRIVILEGE_H_
#define ZEB_PLATFORM_PRIVILEGE_H_

#include <functional>
#include <initializer_list>
#include <string>

#include "platform/directory.h"
#include "base/status.h"

namespace zeb {

// A file of a run in the directory being opened, whose owner and
// permissions count for whom the run acts as. `followed`: the run opens it
// through a link at its name (the settings), so the link's target counts by
// the same rule; a link at any other name is never followed and counts only
// as itself.
struct RunFile {
  std::string name;
  bool followed = false;
};

// Opens the directory named by `prefix` (a path's directory part, as
// SplitPath gives it) for a run's `files` in it, once: the files are then
// reached relative to it.
//
// A run that is not the superuser opens it as any program would. A run as
// the superuser decides from everything that could steer it: every
// directory on the way, from "/" for an absolute path or from the current
// directory for a relative one, each link met on the way (its owner, and its
// target by the same rule), and the `files` that exist. Each counts with
// its owner, and with whoever its permission bits or its ACL let write it;
// a write bit of root's group counts as root's, and a sticky directory that
// is only passed through counts only with its owner (nobody else can rename
// or remove what is in it). Then:
//   - only root: the run stays root;
//   - one other account: the run becomes that account for good (its user;
//     the group of its object nearest the directory, or "nogroup" where that
//     is root's; no supplementary groups) before anything is opened;
//   - two other accounts, a group or everyone: refused with
//     Status::Code::kUnsafe, the message naming the path and why.
// Each directory on the way is opened once, without following a link in
// place of it, and the decision is taken from what was opened, so renaming
// or swapping a directory afterwards changes nothing the run does.
// No user database is consulted.
//
// With PathStart::kCurrentDirectory the directory is the current one,
// which `prefix` (its full path) only names for messages: it is already
// fixed, so what lies above it does not count, as for a relative path.
enum class PathStart { kAsWritten, kCurrentDirectory };
Status OpenTrustedDirectory(const std::string& prefix, std::initializer_list<RunFile> files, Directory* directory,
                            PathStart start = PathStart::kAsWritten);

// What a run does in a directory once it is open.
using DirectoryWork = std::function<Status(const Directory& directory)>;

// Does `work` in the directory named by `prefix`, opened for the run's
// `files` in it by the rule of OpenTrustedDirectory (PathStart::kAsWritten),
// and returns what `work` returns, or why the directory could not be opened.
//
// A run as the superuser that would become another account there does not:
// `work` is done by a process of its own that becomes that account for good
// and that the account cannot trace or look into, while this one stays the
// superuser and keeps what it holds (a board's lock) out of the account's
// reach. The account can still stop that process or keep it waiting, so it
// is given `seconds`: one that stops, overruns them or ends without telling
// what `work` returned is killed, and the work fails with
// Status::Code::kStopped, its reason naming the account and what happened.
// Everywhere else (a run that is not the superuser, one that stays the
// superuser there) `work` is done in this process.
Status InTrustedDirectory(const std::string& prefix, std::initializer_list<RunFile> files, int seconds,
                          const DirectoryWork& work);

// For a run as the superuser that starts a program from the directory
// `prefix` (a whole path): opens it, as OpenTrustedDirectory does, only
// where root alone controls it, the way to it and the `files` in it;
// otherwise, or for a run that is not the superuser, refuses with
// Status::Code::kUnsafe. It never becomes another account.
Status OpenRootOnlyDirectory(const std::string& prefix, std::initializer_list<RunFile> files, Directory* directory);

}  // namespace zeb

#endif  // ZEB_PLATFORM_PRIVILEGE_H_
