#include "doorlog/compaction.h"

#include <cstring>
#include <memory>
#include <utility>

#include "doorlog/door_log.h"
#include "doorlog/door_record.h"

namespace zeb {
namespace {

CompactionFailure Failed(CompactionFailure::Stage stage, Status status) {
  return CompactionFailure{stage, std::move(status)};
}

// How much of the copy is written between two requests to start writing it
// out to the disk.
constexpr std::uint64_t kWritebackBytes = 4u << 20;

// Copies the records with accesses from `log` to `out` as they are, in
// blocks, and shows each to `visit` (when given). A read that fails aborts
// the copy: ending it early would drop records. Every kWritebackBytes the
// system is asked to start writing the copy out, so that the disk works
// while the rest is copied and the Sync() that follows waits less.
std::optional<CompactionFailure> CopySurvivors(File& log, File& out, RecordVisitor* visit) {
  // Survivors are written a scan block at a time; left uninitialized, as
  // only what is copied in is written out.
  const std::size_t block_size = ScanBlockSize(log);
  const std::unique_ptr<std::uint8_t[]> kept(new std::uint8_t[block_size]);
  std::size_t kept_size = 0;
  std::uint64_t written_to = 0;
  Status written = Status::Ok();
  const auto flush = [&] {
    if (kept_size == 0 || !written.ok()) return;
    written = out.WriteAt(written_to, kept.get(), kept_size);
    if ((written_to + kept_size) / kWritebackBytes != written_to / kWritebackBytes) out.StartWriteback();
    written_to += kept_size;
    kept_size = 0;
  };
  Status scanned = ScanLogBlocks(log, [&](const std::uint8_t* bytes, std::size_t size, std::uint64_t) {
    for (std::size_t at = 0; at < size && written.ok(); at += kRecordSize) {
      const std::uint8_t* record = bytes + at;
      // A torn last record is copied completed with zero bytes.
      RecordBytes completed;
      if (size - at < kRecordSize) {
        completed = CompletedRecord(record, size - at);
        record = completed.data();
      }
      if (DecodeTimesAccessed(record) == 0) continue;
      std::memcpy(kept.get() + kept_size, record, kRecordSize);
      kept_size += kRecordSize;
      if (visit != nullptr) visit->Visit(DecodeRecord(record, kRecordSize));
      if (kept_size >= block_size) flush();
    }
    return written.ok();
  });
  flush();
  if (!scanned.ok()) return Failed(CompactionFailure::Stage::kRead, std::move(scanned));
  if (!written.ok()) return Failed(CompactionFailure::Stage::kWrite, std::move(written));
  return std::nullopt;
}

}  // namespace

std::optional<CompactionFailure> CompactLog(File& log, const Directory& directory, const std::string& log_name,
                                            const std::string& temporary_name, RecordVisitor* visit_survivor) {
  using Stage = CompactionFailure::Stage;
  const std::string temporary_path = directory.PathOf(temporary_name);
  // A leftover of an interrupted compaction is replaced, never merged.
  (void)RemoveFile(directory, temporary_name);
  File fresh;
  if (Status opened = fresh.Open(directory, temporary_name, File::Mode::kCreateExclusive); !opened.ok()) {
    return Failed(Stage::kCreateTemporary, std::move(opened));
  }

  std::optional<CompactionFailure> failure = CopySurvivors(log, fresh, visit_survivor);
  if (!failure) {
    Status flushed = fresh.Sync();
    if (flushed.ok()) flushed = fresh.Close();
    if (!flushed.ok()) {
      failure = Failed(Stage::kFlush, Status::SystemError(flushed.what() + " " + temporary_path, flushed.reason(),
                                                          flushed.code()));
    }
  }
  if (failure) {
    (void)fresh.Close();
    (void)RemoveFile(directory, temporary_name);
    return failure;
  }

  // Some systems refuse to replace a file that is still open, so both
  // handles are closed first; the board's lock keeps other runs out. What
  // the old log's close reports no longer matters: its records are in the
  // new log, which is on the disk.
  (void)log.Close();
  if (Status replaced = ReplaceFile(directory, temporary_name, log_name); !replaced.ok()) {
    (void)RemoveFile(directory, temporary_name);
    return Failed(Stage::kReplace, std::move(replaced));
  }
  if (Status synced = SyncDirectory(directory); !synced.ok()) return Failed(Stage::kSyncDirectory, std::move(synced));

  if (Status reopened = log.Open(directory, log_name, File::Mode::kOpenOrCreate); !reopened.ok()) {
    return Failed(Stage::kReopen, std::move(reopened));
  }
  return std::nullopt;
}

}  // namespace zeb
