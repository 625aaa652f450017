/*
 * Finds the ZIP end record from the back of the archive, follows it to the central directory and
 * turns each listed entry into the byte range it occupies. The ranges are sorted by start and
 * neighbours compared, and the first overlap is reported by name. All bytes come through the
 * caller's read function, so the same walk serves files and memory. A directory that cannot be
 * found or read yields no finding.
 */
#include "platform/zip_layout.h"

#include <algorithm>
#include <string_view>
#include <vector>

namespace vrl {

namespace {

constexpr std::uint32_t kLocalHeader = 0x04034b50;
constexpr std::uint32_t kCentralHeader = 0x02014b50;
constexpr std::uint32_t kEndOfDirectory = 0x06054b50;
constexpr std::uint32_t kZip64Locator = 0x07064b50;
constexpr std::uint32_t kZip64EndOfDirectory = 0x06064b50;
constexpr std::size_t kEndOfDirectoryBytes = 22;
constexpr std::size_t kLongestComment = 0xFFFF;
constexpr std::size_t kCentralHeaderBytes = 46;
constexpr std::size_t kLocalHeaderBytes = 30;
// A directory larger than this is not walked (libzip reads it whole anyway).
constexpr std::uint64_t kLargestDirectory = 256u * 1024u * 1024u;

// Builds the number from its last byte down: the bytes 34 12 give 0x12, then 0x1234. The caller
// must make sure that at + width lies within the bytes, as nothing is checked here.
std::uint64_t little_endian(std::string_view bytes, std::size_t at, std::size_t width) {
  std::uint64_t value = 0;
  for (std::size_t i = width; i > 0; --i) {
    value = (value << 8) | static_cast<unsigned char>(bytes[at + i - 1]);
  }
  return value;
}

// A half-open range from the local header to the end of the compressed data, so entries that
// merely touch do not overlap.
struct Span {
  std::uint64_t begin, end;
  std::string name;
};

struct Directory {
  std::uint64_t offset = 0, size = 0, entries = 0;
};

std::optional<Directory> find_directory(std::uint64_t archive_size, const ReadAt& read_at) {
  if (archive_size < kEndOfDirectoryBytes) return std::nullopt;
  // The end record is followed by a comment of at most 65535 bytes, so it must start within this
  // tail.
  const std::uint64_t tail_size = std::min<std::uint64_t>(archive_size, kEndOfDirectoryBytes + kLongestComment);
  std::string tail(tail_size, '\0');
  if (!read_at(archive_size - tail_size, tail.data(), tail.size())) return std::nullopt;
  // Runs backwards so that the record nearest the end wins. Starting one too high pairs with the
  // decrement in the condition: a tail of 22 bytes tests position 0 only.
  for (std::size_t at = tail.size() - kEndOfDirectoryBytes + 1; at-- > 0;) {
    if (little_endian(tail, at, 4) != kEndOfDirectory) continue;
    Directory dir{little_endian(tail, at + 16, 4), little_endian(tail, at + 12, 4), little_endian(tail, at + 10, 2)};
    // One saturated field is enough to mean that the real values are in the ZIP64 record. Its
    // locator is the 20 bytes just before the end record and holds the record's offset at byte 8.
    const bool zip64 = dir.offset == 0xFFFFFFFF || dir.size == 0xFFFFFFFF || dir.entries == 0xFFFF;
    if (!zip64) return dir;
    const std::uint64_t end_at = archive_size - tail_size + at;
    std::string locator(20, '\0');
    if (end_at < 20 || !read_at(end_at - 20, locator.data(), 20) || little_endian(locator, 0, 4) != kZip64Locator) {
      return std::nullopt;
    }
    std::string record(56, '\0');
    if (!read_at(little_endian(locator, 8, 8), record.data(), 56) ||
        little_endian(record, 0, 4) != kZip64EndOfDirectory) {
      return std::nullopt;
    }
    return Directory{little_endian(record, 48, 8), little_endian(record, 40, 8), little_endian(record, 32, 8)};
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> find_overlapping_entries(std::uint64_t archive_size, const ReadAt& read_at) {
  auto dir = find_directory(archive_size, read_at);
  // Tested before the allocation below, so a false directory size cannot claim more memory than
  // the archive has bytes.
  if (!dir || dir->size > kLargestDirectory || dir->size > archive_size) return std::nullopt;
  std::string central(dir->size, '\0');
  if (!read_at(dir->offset, central.data(), central.size())) return std::nullopt;

  std::vector<Span> spans;
  std::size_t at = 0;
  while (at + kCentralHeaderBytes <= central.size() && little_endian(central, at, 4) == kCentralHeader) {
    std::uint64_t compressed = little_endian(central, at + 20, 4);
    const std::uint64_t uncompressed = little_endian(central, at + 24, 4);
    const std::size_t name_bytes = little_endian(central, at + 28, 2);
    const std::size_t extra_bytes = little_endian(central, at + 30, 2);
    const std::size_t comment_bytes = little_endian(central, at + 32, 2);
    std::uint64_t local = little_endian(central, at + 42, 4);
    const std::size_t next = at + kCentralHeaderBytes + name_bytes + extra_bytes + comment_bytes;
    // The three lengths come from the archive, so the whole record must fit before its name and
    // extra fields are read.
    if (next > central.size()) break;
    std::string name = central.substr(at + kCentralHeaderBytes, name_bytes);
    // Sizes and offsets that do not fit 32 bits are in the ZIP64 extra field,
    // in this order, each only when its 32-bit field is saturated.
    for (std::size_t extra = at + kCentralHeaderBytes + name_bytes;
         extra + 4 <= at + kCentralHeaderBytes + name_bytes + extra_bytes;) {
      const std::uint64_t id = little_endian(central, extra, 2);
      const std::size_t length = little_endian(central, extra + 2, 2);
      std::size_t field = extra + 4;
      // Cutting the field at the end of the extra area keeps a false length from reaching into the
      // comment or the next record. The end is at least 4 bytes further on, so the loop always
      // advances.
      const std::size_t field_end = std::min(field + length, at + kCentralHeaderBytes + name_bytes + extra_bytes);
      if (id == 0x0001) {
        auto take = [&](std::uint64_t& value, std::uint64_t saturated) {
          if (value != saturated || field + 8 > field_end) return;
          value = little_endian(central, field, 8);
          field += 8;
        };
        std::uint64_t ignored_uncompressed = uncompressed;
        // The uncompressed size is not needed, but taking it moves past its 8 bytes. If it and the
        // local offset are saturated, the offset is the second value, not the first.
        take(ignored_uncompressed, 0xFFFFFFFF);
        take(compressed, 0xFFFFFFFF);
        take(local, 0xFFFFFFFF);
      }
      extra = field_end;
    }
    at = next;
    // An entry without its header where the directory says is the library's
    // to refuse when it is read.
    std::string header(kLocalHeaderBytes, '\0');
    if (local >= archive_size || !read_at(local, header.data(), header.size()) ||
        little_endian(header, 0, 4) != kLocalHeader) {
      continue;
    }
    // The name and extra lengths come from the local header, since they may differ from those in
    // the directory. A header at 100 with a 5-byte name, no extra and 50 compressed bytes has data
    // at 135 and ends at 185.
    const std::uint64_t data = local + kLocalHeaderBytes + little_endian(header, 26, 2) + little_endian(header, 28, 2);
    // A compressed size above the archive's is replaced before the addition, because a ZIP64 value
    // near the 64-bit maximum would wrap to a small end.
    const std::uint64_t end = compressed > archive_size ? archive_size : std::min(archive_size, data + compressed);
    // The range covers at least the header even when the data is empty, so two directory entries
    // naming the same local header overlap.
    spans.push_back(Span{local, std::max(end, data), std::move(name)});
  }
  std::stable_sort(spans.begin(), spans.end(), [](const Span& a, const Span& b) { return a.begin < b.begin; });
  for (std::size_t i = 1; i < spans.size(); ++i) {
    // Comparing neighbours is enough: if a range reaches into a later one, it also reaches into
    // the next, which starts no later.
    if (spans[i].begin < spans[i - 1].end) {
      return "entries " + spans[i - 1].name + " and " + spans[i].name + " overlap";
    }
  }
  return std::nullopt;
}

}  // namespace vrl
