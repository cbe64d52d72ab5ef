#include "platform/file.h"

namespace zeb {

// A handle has one owner: moving hands it over, and the last owner closes it.
File::~File() { (void)Close(); }

File::File(File&& other) noexcept : handle_(other.handle_) { other.handle_ = kInvalidHandle; }

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    (void)Close();
    handle_ = other.handle_;
    other.handle_ = kInvalidHandle;
  }
  return *this;
}

Status ReadWholeFile(const Directory& directory, const std::string& name, std::string* bytes) {
  File file;
  if (Status opened = file.Open(directory, name, File::Mode::kReadOnly); !opened.ok()) return opened;
  bytes->clear();
  // On the stack and not cleared first: a small file costs no allocation and
  // touches one page.
  char block[16 * 1024];
  for (;;) {
    std::size_t got = 0;
    if (Status read = file.ReadAt(bytes->size(), block, sizeof block, &got); !read.ok()) return read;
    bytes->append(block, got);
    if (got < sizeof block) return Status::Ok();
  }
}

Status FileIdentities::Add(const Directory& directory, std::initializer_list<const std::string*> names) {
  FileIdentity place, identity;
  bool found = false;
  if (Status looked = IdentityOf(directory, "", &place, &found); !looked.ok()) return looked;
  if (!found) return Status::Error("cannot look at " + directory.Shown(), Status::Code::kNotFound);
  for (const std::string* name : names) {
    if (Status looked = IdentityOf(directory, *name, &identity, &found); !looked.ok()) return looked;
    if (found) files_.push_back(identity);
    names_.emplace_back(place, *name);
  }
  return Status::Ok();
}

Status FileIdentities::Holds(const Directory& directory, const std::string& name, bool* held) const {
  *held = false;
  FileIdentity place, identity;
  bool found = false;
  if (Status looked = IdentityOf(directory, "", &place, &found); !looked.ok()) return looked;
  for (const auto& [known_place, known_name] : names_) {
    if (found && known_place == place && SameName(known_name, name)) {
      *held = true;
      return Status::Ok();
    }
  }
  if (Status looked = IdentityOf(directory, name, &identity, &found); !looked.ok() || !found) return looked;
  for (const FileIdentity& known : files_) {
    if (known == identity) {
      *held = true;
      return Status::Ok();
    }
  }
  return Status::Ok();
}

}  // namespace zeb
