// RESET's compaction: drops every record with no accesses, keeping the order
// of the rest.
#ifndef ZEB_DOORLOG_COMPACTION_H_
#define ZEB_DOORLOG_COMPACTION_H_

#include <optional>
#include <string>

#include "doorlog/door_record.h"
#include "platform/file.h"
#include "base/status.h"

namespace zeb {

struct CompactionFailure {
  enum class Stage {
    kCreateTemporary,  // the temporary file could not be created
    kRead,             // the log could not be read to its end
    kWrite,            // writing a record to the temporary file failed
    kFlush,            // forcing the temporary file to disk, or closing it, failed
    kReplace,          // the temporary file could not take the log's place
    kSyncDirectory,    // the new log is in place, but its rename may not be on the disk
    kReopen,           // the new log is in place, but could not be opened again
  };
  Stage stage;
  Status status;  // what was being done, and the system's reason
};

// Writes the records of `log` (named `log_name` in `directory`) that have
// accesses to a fresh file `temporary_name` beside it, forces it to disk, and
// only then puts it in place of the log in one step, and forces that rename
// to disk, so that the log's name holds either the whole old log or the
// whole new one at every instant, whenever the process or the machine may
// die. On success `log` is the new log, open for the rest of the run. On
// failure before kSyncDirectory the old log keeps every record and the
// temporary file is gone; `log` may be closed. The temporary file is created exclusively, after
// any stale one is removed, so a link planted at its name is never written
// through. The caller holds the board's lock.
//
// visit_survivor, when given, sees each record of the new log in order, as
// it is copied: the one read of the log serves whatever needs every record.
std::optional<CompactionFailure> CompactLog(File& log, const Directory& directory, const std::string& log_name,
                                            const std::string& temporary_name, RecordVisitor* visit_survivor = nullptr);

}  // namespace zeb

#endif  // ZEB_DOORLOG_COMPACTION_H_
