#include "door/zeb_program.h"

#include <vector>

#include "door/reports.h"
#include "platform/environment.h"
#include "platform/privilege.h"

namespace zeb {
namespace door {
namespace {

using door_process::Program;

ZebProgram ByPath(const std::string& path) {
  ZebProgram zeb;
  zeb.program.path = path;
  return zeb;
}

// The first `name` in a PATH directory given by a whole path. As the
// superuser a directory counts only where root alone controls it, and the
// program runs from the directory as it was checked.
std::optional<ZebProgram> OnPath(const std::string& name) {
  const std::optional<std::vector<std::string>> directories = door_process::PathDirectories();
  const bool superuser = door_process::IsSuperuser();
  const std::string file = door_process::ProgramFileName(name);
  for (const std::string& directory : directories.value_or(std::vector<std::string>())) {
    if (!door_process::IsWholePath(directory)) continue;
    const std::string path = door_process::InDirectory(directory, file);
    if (!superuser) {
      if (door_process::IsProgram(path)) return ByPath(path);
      continue;
    }
    auto opened = std::make_unique<Directory>();
    if (!OpenRootOnlyDirectory(directory, {RunFile{file, true}}, opened.get()).ok()) continue;
    if (!door_process::IsProgram(path)) continue;
    ZebProgram zeb = ByPath(path);
    zeb.program.directory = opened.get();
    zeb.program.name = file;
    zeb.directory = std::move(opened);
    return zeb;
  }
  return std::nullopt;
}

}  // namespace

std::optional<ZebProgram> FindZeb(const std::string& door_name, std::string* message) {
  // Set but empty counts as not set, as a board's "ZEB_PROGRAM=" line means.
  if (const std::optional<std::string> program = GetEnvironment("ZEB_PROGRAM"); program && !program->empty()) {
    if (door_process::HasDirectory(*program)) {
      if (door_process::IsSuperuser() && !door_process::IsWholePath(*program)) {
        *message = AboutDoor(door_name) + "ZEB_PROGRAM=" + Shown(*program) +
                   " is not a whole path, which a run as root does not take (it would depend on the directory "
                   "the board runs the door in); the visit is not recorded";
        return std::nullopt;
      }
      if (door_process::IsProgram(*program)) return ByPath(*program);
    } else if (std::optional<ZebProgram> found = OnPath(*program)) {
      return found;
    }
    *message = AboutDoor(door_name) + "ZEB_PROGRAM=" + Shown(*program) +
               " is not an executable file; the visit is not recorded";
    return std::nullopt;
  }
  const std::string self = door_process::OwnPath();
  if (!self.empty()) {
    const std::string beside =
        door_process::InDirectory(door_process::DirectoryOf(self), door_process::ProgramFileName("zeb"));
    if (door_process::IsProgram(beside)) return ByPath(beside);
  }
  if (std::optional<ZebProgram> found = OnPath("zeb")) return found;
  *message = AboutDoor(door_name) + "no zeb program beside " + Shown(self.empty() ? "zeb-door" : self) +
             " or on PATH; the visit is not recorded";
  return std::nullopt;
}

}  // namespace door
}  // namespace zeb
