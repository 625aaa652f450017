#pragma once
// A read-only view of one ZIP archive (a JAR is a ZIP), from a file or from
// bytes in memory. Entries are read whole, with a cap on their uncompressed
// size, so a crafted archive cannot make us allocate without bound.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "platform/result.h"

namespace vrl::wg {

// The largest entry we decompress: worldgen JSON is far smaller; the largest
// carried parameter list is about 1.6 MB.
inline constexpr std::size_t kMaxZipEntryBytes = 64u * 1024u * 1024u;

class ZipArchive {
 public:
  // Which step failed: the file itself, or reading it as a ZIP archive.
  struct OpenError {
    bool file_unreadable = false;
    std::string message;
  };
  static std::expected<ZipArchive, OpenError> open_file(const std::filesystem::path& path);
  // The bytes must outlive the archive (they are not copied).
  static Result<ZipArchive> open_memory(std::string_view bytes);

  ZipArchive(ZipArchive&&) noexcept;
  ZipArchive& operator=(ZipArchive&&) noexcept;
  ~ZipArchive();

  std::uint64_t entry_count() const;
  // The name as stored (converted to UTF-8 from the old code page where the
  // archive does not mark it as UTF-8); empty when the index has no name.
  std::string entry_name(std::uint64_t index) const;
  static bool is_directory_name(std::string_view name);

  // Whether the reader can open the entry at all (an encrypted entry or an
  // unknown compression method cannot be opened).
  bool can_open(std::uint64_t index) const;
  // The whole decompressed entry, its CRC checked. Fails above max_bytes.
  Result<std::string> read_entry(std::uint64_t index, std::size_t max_bytes = kMaxZipEntryBytes) const;

 private:
  struct Handle;
  explicit ZipArchive(std::unique_ptr<Handle> handle);
  std::unique_ptr<Handle> handle_;
};

}  // namespace vrl::wg
