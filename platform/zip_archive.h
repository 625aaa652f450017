#pragma once
// A read-only view of one ZIP archive (a JAR is a ZIP), from a file or from
// bytes in memory. Entries are read whole, with a cap on their uncompressed
// size; an archive opened from a file is charged to one ZipReadBudget for
// every read from it, whichever reader asks, so a crafted archive cannot
// make us allocate or inflate without bound. The archives of one source
// profile share one budget, so ten crafted archives cost what one costs. An
// archive whose entries overlap (one compressed stream counted many times)
// is refused when it is opened.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/result.h"

namespace vrl {

// The largest entry we decompress: worldgen JSON is far smaller; the largest
// carried parameter list is about 1.6 MB.
inline constexpr std::size_t kMaxZipEntryBytes = 64u * 1024u * 1024u;
// What the archives of one source profile may inflate and how many of their
// entries may be read, all together. The readers decompress only worldgen
// definitions and manifests: a terrain datapack needs about 1.1 MB in a few
// dozen entries, the game's own worldgen of one version 1.1 MB in 186, the
// client jars of all twelve versions 10.7 MB in 1,224, and the largest
// modpacks some tens of megabytes in a few thousand.
inline constexpr std::uint64_t kMaxProfileInflatedBytes = 256u * 1024u * 1024u;
inline constexpr std::uint64_t kMaxProfileEntriesRead = 50'000;
// The largest archive file we open or hash: the largest mods are a few
// hundred megabytes.
inline constexpr std::uint64_t kMaxArchiveFileBytes = 1ull << 30;

// The budget of the reads of one archive, or of all archives of a profile.
class ZipReadBudget {
 public:
  // Whose reads share the budget, for the text of a spent one.
  enum class Scope { archive, profile };

  explicit ZipReadBudget(std::uint64_t inflated_bytes = kMaxProfileInflatedBytes,
                         std::uint64_t entries = kMaxProfileEntriesRead, Scope scope = Scope::archive)
      : bytes_left_(inflated_bytes),
        entries_left_(entries),
        inflated_bytes_(inflated_bytes),
        entries_(entries),
        scope_(scope) {}
  // One budget for every archive of a source profile.
  static ZipReadBudget for_profile() {
    return ZipReadBudget(kMaxProfileInflatedBytes, kMaxProfileEntriesRead, Scope::profile);
  }

  // Once spent, every further read fails: the caller stops reading the archive.
  bool exhausted() const { return exhausted_; }
  // The text of the spent budget.
  std::string exhausted_text() const;

 private:
  friend class ZipArchive;
  std::uint64_t bytes_left_;
  std::uint64_t entries_left_;
  std::uint64_t inflated_bytes_;
  std::uint64_t entries_;
  Scope scope_;
  bool exhausted_ = false;
  bool out_of_entries_ = false;
};

class ZipArchive {
 public:
  // Which step failed: the file itself, or reading it as a ZIP archive.
  struct OpenError {
    bool file_unreadable = false;
    std::string message;
  };
  // The file is opened as every outside file is (a FIFO or device refused
  // without waiting, a file over kMaxArchiveFileBytes refused by its size).
  // Its reads are charged to `budget`, which the caller keeps while the
  // archive is open: the archives of one profile share it.
  static std::expected<ZipArchive, OpenError> open_file(const std::filesystem::path& path, ZipReadBudget& budget);
  // The same with a budget of the archive's own.
  static std::expected<ZipArchive, OpenError> open_file(const std::filesystem::path& path,
                                                        ZipReadBudget&& budget = ZipReadBudget());
  // The program's own bytes, read without a budget; they must outlive the
  // archive (they are not copied).
  static Result<ZipArchive> open_memory(std::string_view bytes);

  ZipArchive(ZipArchive&&) noexcept;
  ZipArchive& operator=(ZipArchive&&) noexcept;
  ~ZipArchive();

  std::uint64_t entry_count() const;
  // The name as stored (converted to UTF-8 from the old code page where the
  // archive does not mark it as UTF-8); empty when the index has no name.
  std::string entry_name(std::uint64_t index) const;
  static bool is_directory_name(std::string_view name);
  // The index of the entry of exactly this name (case included), if any.
  std::optional<std::uint64_t> find_entry(const std::string& name) const;

  // Whether the reader can open the entry at all (an encrypted entry or an
  // unknown compression method cannot be opened).
  bool can_open(std::uint64_t index) const;
  // Why the reader cannot open the entry, if it cannot.
  Status check_opens(std::uint64_t index) const;
  // Whether the entry was made on a Unix system with a mode that says
  // symbolic link; entries with DOS attributes never are.
  bool is_unix_symbolic_link(std::uint64_t index) const;
  // Streams the entry's content to `sink` and stops after `limit` bytes
  // without a fault (a read of an entry that claims one size and holds
  // another, or of a deflate bomb, ends there); a shorter entry's CRC is
  // checked. A sink's failure stops the read with its text. Answers the
  // count passed on; charged to the budget as read_entry is.
  Result<std::uint64_t> read_entry_start(std::uint64_t index, std::uint64_t limit,
                                         const std::function<Status(std::string_view)>& sink) const;
  // The whole decompressed entry, its CRC checked. Fails above max_bytes.
  // A file's archive charges its budget one entry and the inflated bytes; a
  // read the budget cannot pay fails and leaves it exhausted.
  Result<std::string> read_entry(std::uint64_t index, std::size_t max_bytes = kMaxZipEntryBytes) const;
  // Whether the budget is spent: the caller stops reading the archive.
  bool budget_exhausted() const;
  // The text of the spent budget.
  std::string budget_exhausted_text() const;

 private:
  struct Handle;
  explicit ZipArchive(std::unique_ptr<Handle> handle);
  std::unique_ptr<Handle> handle_;
};

}  // namespace vrl
