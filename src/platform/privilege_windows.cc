#include "platform/privilege.h"

namespace zeb {

// Windows hands a directory's access rules down to the files made in it,
// and a link needs the administrator to make, so a run stays who it is.
Status OpenTrustedDirectory(const std::string& prefix, std::initializer_list<RunFile>, Directory* directory,
                            PathStart) {
  return directory->Open(prefix);
}

// Nothing here becomes another account, so the work is always done in this
// process.
Status InTrustedDirectory(const std::string& prefix, std::initializer_list<RunFile> files, int,
                          const DirectoryWork& work) {
  Directory directory;
  if (Status opened = OpenTrustedDirectory(prefix, files, &directory); !opened.ok()) return opened;
  return work(directory);
}

// No run on Windows is the superuser's (an administrator's run is trusted
// as the board's own), so nothing is opened for one.
Status OpenRootOnlyDirectory(const std::string&, std::initializer_list<RunFile>, Directory*) {
  return Status::Error("not a run as root", Status::Code::kUnsafe);
}

}  // namespace zeb
