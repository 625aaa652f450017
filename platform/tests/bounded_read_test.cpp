/*
 * Checks that files are read only when they are regular and within a byte cap, through three
 * readers: the whole file, its first bytes, and its digest. Hostile files are planted in a
 * temporary directory and must be refused with a set fault and cause. The other tests cover the
 * exact edge of the cap, a file that grows between open and read, and failures reported by the
 * system.
 */
#include "platform/bounded_read.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>

#include "platform/digest.h"
#include "platform/test_support/hostile_files.h"
#include "platform/test_support/test_support.h"

namespace vrl {
namespace {

namespace fs = std::filesystem;
using testing::HostileFile;
using testing::TempDir;

constexpr std::uint64_t kCap = 1024;
// Far beyond the cap, as a downloaded 16 GiB hole would be.
constexpr std::uint64_t kSparseBytes = 16ull << 30;

// The mode is added to binary: the default replaces the content, while app makes an existing file
// grow. The temporary stream is closed at the end of the statement, so the bytes are written out
// before the caller reads the file.
void write_bytes(const fs::path& path, const std::string& bytes, std::ios::openmode mode = std::ios::trunc) {
  std::ofstream(path, std::ios::binary | mode) << bytes;
}

// The cause leaves out the path, which message() puts in front of it.
struct Refusal {
  BoundedReadFault fault;
  std::string cause;
};

// A link to /dev/zero is judged by the device it leads to, so it gets the same answer as a FIFO.
Refusal expected_refusal(HostileFile kind) {
  switch (kind) {
    case HostileFile::link_to_dev_zero:
    case HostileFile::fifo_without_writer:
      return {BoundedReadFault::not_regular_file, "not a regular file"};
    case HostileFile::sparse_over_cap:
      // The size in the text is the one the file system reports: the file
      // was refused by its size, before any byte was read or hashed.
      return {BoundedReadFault::too_large, std::to_string(kSparseBytes) + " bytes, more than the 1024 allowed"};
  }
  return {};
}

// Every hostile kind is refused at the open, by every reader, and the call
// returns: a FIFO open that waited for a writer would never come back.
TEST(BoundedRead, HostileFilesAreRefusedWithTheirPathBeforeAnyRead) {
  for (HostileFile kind : testing::kHostileFiles) {
    // A new directory for each kind, as they are all planted under the same file name.
    TempDir dir;
    const fs::path file = dir.path() / "level.dat";
    testing::plant_hostile_file(file, kind, kSparseBytes);
    const Refusal want = expected_refusal(kind);
    const std::string name = testing::hostile_file_name(kind);

    auto whole = read_bounded_file(file, kCap);
    ASSERT_FALSE(whole) << name;
    EXPECT_EQ(whole.error().fault, want.fault) << name;
    EXPECT_EQ(whole.error().cause, want.cause) << name;
    EXPECT_EQ(whole.error().message(), file.string() + ": " + want.cause) << name;

    // Only 8 bytes are asked for, yet the sparse file is still refused: the cap applies to the
    // size of the file, not to the part wanted.
    auto start = read_bounded_file_start(file, 8, kCap);
    ASSERT_FALSE(start) << name;
    EXPECT_EQ(start.error().cause, want.cause) << name;

    auto digest = digest::file_hex(digest::Algorithm::sha256, file, 4096, kCap);
    ASSERT_FALSE(digest) << name;
    EXPECT_EQ(digest.error().fault, want.fault) << name;
    EXPECT_EQ(digest.error().cause, want.cause) << name;
  }
}

// The cap is inclusive: 1024 bytes are read and 1025 are refused. An empty file is a success with
// an empty string.
TEST(BoundedRead, ReadsARegularFileUpToItsCapAndNoFurther) {
  struct Case {
    std::uint64_t size;
    bool read;
  } cases[] = {{0, true}, {1, true}, {kCap, true}, {kCap + 1, false}};
  for (const auto& c : cases) {
    TempDir dir;
    const fs::path file = dir.path() / "f";
    const std::string bytes(c.size, 'x');
    write_bytes(file, bytes);
    auto whole = read_bounded_file(file, kCap);
    ASSERT_EQ(whole.has_value(), c.read) << c.size;
    if (c.read) {
      EXPECT_EQ(*whole, bytes);
      // The third argument, 7 here and 4096 above, must not change the digest, which has to equal
      // that of the same bytes hashed in memory.
      EXPECT_EQ(digest::file_hex(digest::Algorithm::sha256, file, 7, kCap).value(), digest::sha256_hex(bytes));
    } else {
      EXPECT_EQ(whole.error().fault, BoundedReadFault::too_large);
    }
  }
}

TEST(BoundedRead, AFileThatGrowsPastItsCapWhileReadIsRefused) {
  TempDir dir;
  const fs::path file = dir.path() / "growing";
  write_bytes(file, std::string(100, 'a'));
  // The 100 bytes pass the size check at the open. The append then brings the file to 2148 bytes,
  // so only a check made during the read can notice that it is over the cap.
  auto opened = BoundedFile::open(file, kCap);
  ASSERT_TRUE(opened);
  EXPECT_EQ(opened->size(), 100u);
  write_bytes(file, std::string(2 * kCap, 'b'), std::ios::app);
  auto rest = opened->read_rest();
  ASSERT_FALSE(rest);
  EXPECT_EQ(rest.error().fault, BoundedReadFault::too_large);
  EXPECT_EQ(rest.error().message(), file.string() + ": grew past the 1024 bytes allowed while it was read");
}

TEST(BoundedRead, OtherFailuresKeepTheSystemsText) {
  TempDir dir;
  auto missing = read_bounded_file(dir.path() / "missing", kCap);
  ASSERT_FALSE(missing);
  // For a file that cannot be opened, the message is the system's text alone, without the path
  // that the other faults put first.
  EXPECT_EQ(missing.error().fault, BoundedReadFault::cannot_open);
  EXPECT_EQ(missing.error().system_error, ENOENT);
  EXPECT_EQ(missing.error().message(), "No such file or directory");

  // A directory shares its fault with other files that are not regular, but its cause is the
  // system's own wording.
  auto folder = read_bounded_file(dir.path(), kCap);
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error().fault, BoundedReadFault::not_regular_file);
  EXPECT_EQ(folder.error().message(), dir.path().string() + ": Is a directory");
}

// Asking for more than the file holds is no error: 64 bytes wanted from a file of 10 gives those
// 10.
TEST(BoundedRead, TheStartOfAFileIsReadAlone) {
  TempDir dir;
  const fs::path file = dir.path() / "r.0.0.mca";
  write_bytes(file, "0123456789");
  EXPECT_EQ(read_bounded_file_start(file, 4, kCap).value(), "0123");
  EXPECT_EQ(read_bounded_file_start(file, 64, kCap).value(), "0123456789");
}

}  // namespace
}  // namespace vrl
