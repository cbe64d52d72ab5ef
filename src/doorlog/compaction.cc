#include "doorlog/compaction.h"

#include <utility>
#include <vector>

#include "doorlog/door_log.h"
#include "doorlog/door_record.h"

namespace zeb {
namespace {

constexpr std::size_t kBlockRecords = 1024;

CompactionFailure Failed(CompactionFailure::Stage stage, Status status) {
  return CompactionFailure{stage, std::move(status)};
}

// Copies the records with accesses from `log` to `out`, in blocks. A read
// that fails aborts the copy: ending it early would drop records.
std::optional<CompactionFailure> CopySurvivors(File& log, File& out) {
  constexpr std::size_t kBlockSize = kBlockRecords * kRecordSize;
  std::vector<std::uint8_t> block;
  block.reserve(kBlockSize);
  std::uint64_t written_to = 0;
  Status written = Status::Ok();
  const auto flush = [&] {
    if (block.empty() || !written.ok()) return;
    written = out.WriteAt(written_to, block.data(), block.size());
    written_to += block.size();
    block.clear();
  };
  Status scanned = ScanLog(log, [&](const DoorRecord& record, std::uint64_t) {
    if (record.times_accessed == 0) return true;
    const RecordBytes bytes = EncodeRecord(record);
    block.insert(block.end(), bytes.begin(), bytes.end());
    if (block.size() >= kBlockSize) flush();
    return written.ok();
  });
  flush();
  if (!scanned.ok()) return Failed(CompactionFailure::Stage::kRead, std::move(scanned));
  if (!written.ok()) return Failed(CompactionFailure::Stage::kWrite, std::move(written));
  return std::nullopt;
}

}  // namespace

std::optional<CompactionFailure> CompactLog(File& log, const std::string& log_path,
                                            const std::string& temporary_path) {
  using Stage = CompactionFailure::Stage;
  // A leftover of an interrupted compaction is replaced, never merged.
  (void)RemoveFile(temporary_path);
  File fresh;
  if (Status opened = fresh.Open(temporary_path, File::Mode::kCreateExclusive); !opened.ok()) {
    return Failed(Stage::kCreateTemporary, std::move(opened));
  }

  std::optional<CompactionFailure> failure = CopySurvivors(log, fresh);
  if (!failure) {
    Status flushed = fresh.Sync();
    if (flushed.ok()) flushed = fresh.Close();
    if (!flushed.ok()) failure = Failed(Stage::kFlush, std::move(flushed));
  }
  if (failure) {
    (void)fresh.Close();
    (void)RemoveFile(temporary_path);
    return failure;
  }

  // Some systems refuse to replace a file that is still open, so both
  // handles are closed first; the board's lock keeps other runs out.
  (void)log.Close();
  if (Status replaced = ReplaceFile(temporary_path, log_path); !replaced.ok()) {
    (void)RemoveFile(temporary_path);
    return Failed(Stage::kReplace, std::move(replaced));
  }
  (void)SyncDirectoryOf(log_path);

  if (Status reopened = log.Open(log_path, File::Mode::kOpenOrCreate); !reopened.ok()) {
    return Failed(Stage::kReopen, std::move(reopened));
  }
  return std::nullopt;
}

}  // namespace zeb
