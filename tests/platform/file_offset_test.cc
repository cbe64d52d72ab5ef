// Reads and writes at offsets past 2 and 4 GiB, and the size of such a file:
// a log of that length is damaged or planted, but every build must still
// reach the right bytes of it, the 32-bit ones included.
#include "platform/file.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "platform/directory.h"
#include "scratch_directory.h"

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <winioctl.h>
#endif

namespace zeb {
namespace {


class FileOffsetTest : public ScratchDirectoryTest<::testing::Test> {
 protected:
  FileOffsetTest() : ScratchDirectoryTest("zeb-offset-test-") {}

  // A new empty file that takes no disk space for what is never written:
  // POSIX file systems leave such holes themselves, NTFS only in a file
  // marked sparse.
  void CreateSparse(const std::string& name) {
#ifdef _WIN32
    const HANDLE handle = ::CreateFileA(directory_.PathOf(name).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                        CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(handle, INVALID_HANDLE_VALUE);
    DWORD returned = 0;
    (void)::DeviceIoControl(handle, FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0, &returned, nullptr);
    ::CloseHandle(handle);
#else
    File file;
    ASSERT_TRUE(file.Open(directory_, name, File::Mode::kCreateExclusive).ok());
#endif
  }

};

TEST_F(FileOffsetTest, BytesPastTwoAndFourGibibytesAreWhereTheyWereWritten) {
  constexpr std::uint64_t kGiB = std::uint64_t{1} << 30;
  CreateSparse("ZEB.CFL");
  File file;
  ASSERT_TRUE(file.Open(directory_, "ZEB.CFL", File::Mode::kOpenOrCreate).ok());
  struct Piece {
    std::uint64_t offset;
    std::string bytes;
  } const pieces[] = {
      {2 * kGiB - 3, "across 2 GiB"},
      {4 * kGiB - 5, "across 4 GiB"},
      {5 * kGiB + 41 * 7, "past 5 GiB"},
  };
  for (const Piece& piece : pieces) {
    SCOPED_TRACE(piece.bytes);
    ASSERT_TRUE(file.WriteAt(piece.offset, piece.bytes.data(), piece.bytes.size()).ok());
  }
  const std::uint64_t end = pieces[2].offset + pieces[2].bytes.size();
  EXPECT_EQ(file.Size(), std::optional<std::uint64_t>(end));
  for (const Piece& piece : pieces) {
    SCOPED_TRACE(piece.bytes);
    // Each piece with a byte of the hole on either side.
    std::string read(piece.bytes.size() + 2, 'x');
    std::size_t got = 0;
    ASSERT_TRUE(file.ReadAt(piece.offset - 1, &read[0], read.size(), &got).ok());
    const std::string expected = std::string(1, '\0') + piece.bytes + std::string(piece.offset + piece.bytes.size() < end, '\0');
    EXPECT_EQ(read.substr(0, got), expected);
  }
  std::size_t got = 1;
  char byte = 0;
  ASSERT_TRUE(file.ReadAt(end, &byte, 1, &got).ok());
  EXPECT_EQ(got, 0u);
  EXPECT_TRUE(file.Close().ok());
}

}  // namespace
}  // namespace zeb
