#include "doorlog/compaction.h"

#include <vector>

#include "doorlog/door_record.h"

namespace zeb {
namespace {

constexpr std::size_t kBlockRecords = 1024;

CompactionFailure Failed(CompactionFailure::Stage stage, const Status& status) {
  return CompactionFailure{stage, status.message()};
}

// Copies the records with accesses from `log` to `out`, in blocks. A read
// that fails aborts the copy: ending it early would drop records.
std::optional<CompactionFailure> CopySurvivors(File& log, File& out) {
  std::vector<std::uint8_t> in_block(kBlockRecords * kRecordSize);
  std::vector<std::uint8_t> out_block;
  out_block.reserve(in_block.size());
  std::uint64_t read_offset = 0;
  std::uint64_t write_offset = 0;
  for (;;) {
    const std::optional<std::size_t> got = log.ReadAt(read_offset, in_block.data(), in_block.size());
    if (!got) return CompactionFailure{CompactionFailure::Stage::kRead, "cannot read the log"};
    if (*got == 0) break;
    out_block.clear();
    for (std::size_t at = 0; at < *got; at += kRecordSize) {
      // A torn last record counts as completed with zero bytes, as everywhere.
      const DoorRecord record = DecodeRecord(in_block.data() + at, std::min(kRecordSize, *got - at));
      if (record.times_accessed == 0) continue;
      const RecordBytes bytes = EncodeRecord(record);
      out_block.insert(out_block.end(), bytes.begin(), bytes.end());
    }
    if (!out_block.empty()) {
      const Status written = out.WriteAt(write_offset, out_block.data(), out_block.size());
      if (!written.ok()) return Failed(CompactionFailure::Stage::kWrite, written);
      write_offset += out_block.size();
    }
    if (*got < in_block.size()) break;
    read_offset += *got;
  }
  return std::nullopt;
}

}  // namespace

std::optional<CompactionFailure> CompactLog(File& log, const std::string& log_path,
                                            const std::string& temporary_path) {
  using Stage = CompactionFailure::Stage;
  // A leftover of an interrupted compaction is replaced, never merged.
  (void)RemoveFile(temporary_path);
  File fresh;
  if (Status opened = fresh.Open(temporary_path, File::Mode::kCreateOwnerOnly); !opened.ok()) {
    return Failed(Stage::kCreateTemporary, opened);
  }

  std::optional<CompactionFailure> failure = CopySurvivors(log, fresh);
  if (!failure) {
    Status flushed = fresh.Sync();
    if (flushed.ok()) flushed = fresh.Close();
    if (!flushed.ok()) failure = Failed(Stage::kWrite, flushed);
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
    return Failed(Stage::kReplace, replaced);
  }
  (void)SyncDirectoryOf(log_path);

  if (Status reopened = log.Open(log_path, File::Mode::kOpenOrCreate); !reopened.ok()) {
    return Failed(Stage::kReopen, reopened);
  }
  return std::nullopt;
}

}  // namespace zeb
