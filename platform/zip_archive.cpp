/*
 * Wraps libzip for read-only access to an archive, either from a file or from bytes in memory.
 * Both ways of opening run the overlap check first, then build a libzip source, open it and place
 * the archive in a heap-allocated handle. Entry reads go through stream_start, which passes blocks
 * to a sink, or read_capped, which collects a whole entry. Their public callers test the budget
 * before the read and charge it afterwards with the bytes actually inflated. Archives may point at
 * one shared budget, so once it is spent, budgeted reads through all of them fail.
 */
#include "platform/zip_archive.h"

#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <optional>
#include <vector>

#include "platform/bounded_read.h"
#include "platform/zip_layout.h"

namespace vrl {

// Owns the libzip archive and knows which budget pays for its reads. The budget pointer leads
// either to own_budget or to an object the caller keeps alive. The handle stays at one heap
// address when a ZipArchive is moved, so a pointer into own_budget remains valid.
struct ZipArchive::Handle {
  zip_t* archive = nullptr;
  std::optional<ZipReadBudget> own_budget;
  ZipReadBudget* budget = nullptr;  // none for the program's own bytes
  ~Handle() {
    // Discarding closes the archive without writing anything back, and releases the source it took
    // over at the open.
    if (archive) zip_discard(archive);
  }
};

namespace {

std::string describe(int code) {
  zip_error_t error;
  zip_error_init_with_code(&error, code);
  std::string text = zip_error_strerror(&error);
  zip_error_fini(&error);
  return text;
}

// The returned string is a copy, because libzip's text belongs to the error object. Callers must
// therefore build it before they call zip_error_fini.
std::string describe(zip_error_t* error) { return zip_error_strerror(error); }

}  // namespace

// Names the total the budget started with, not what is left: a budget of 3 entries reads "archive
// exceeds its budget of 3 entries read". The text is about bytes unless out_of_entries_ is set.
std::string ZipReadBudget::exhausted_text() const {
  const std::string spent = scope_ == Scope::profile ? "the profile's archives exceed their shared budget of "
                                                     : "archive exceeds its budget of ";
  return out_of_entries_ ? spent + std::to_string(entries_) + " entries read"
                         : spent + std::to_string(inflated_bytes_) + " inflated bytes";
}

ZipArchive::ZipArchive(std::unique_ptr<Handle> handle) : handle_(std::move(handle)) {}
// A moved-from archive holds a null handle, which the reading methods dereference without a test,
// so it may only be destroyed or assigned to.
ZipArchive::ZipArchive(ZipArchive&&) noexcept = default;
ZipArchive& ZipArchive::operator=(ZipArchive&&) noexcept = default;
// The destructor is defined here because unique_ptr needs the complete Handle to delete it, and
// the header only declares that type.
ZipArchive::~ZipArchive() = default;

std::expected<ZipArchive, ZipArchive::OpenError> ZipArchive::open_file(const std::filesystem::path& path,
                                                                       ZipReadBudget&& budget) {
  // A named rvalue reference is an lvalue, so this call picks the overload that takes a reference
  // and does not recurse.
  auto opened = open_file(path, budget);
  if (!opened) return opened;
  // The handle keeps its own copy; the archive charges that one.
  opened->handle_->own_budget = budget;
  // Until this line the handle points at the caller's budget, which may be a temporary that dies
  // after the call, so it must be redirected before the archive is returned.
  opened->handle_->budget = &*opened->handle_->own_budget;
  return opened;
}

std::expected<ZipArchive, ZipArchive::OpenError> ZipArchive::open_file(const std::filesystem::path& path,
                                                                       ZipReadBudget& budget) {
  auto opened = BoundedFile::open(path, kMaxArchiveFileBytes);
  if (!opened) return std::unexpected(OpenError{true, opened.error().cause});
  const std::uint64_t size = opened->size();
  // From here the descriptor is closed by hand: directly if fdopen fails, and through the FILE
  // once fdopen has succeeded.
  const int fd = opened->release();
  FILE* file = ::fdopen(fd, "rb");
  if (!file) {
    // The error number is saved first because close may overwrite errno.
    const int error = errno;
    ::close(fd);
    return std::unexpected(OpenError{true, std::strerror(error)});
  }
  // The layout check reads every local header, mostly close together: one
  // block read serves many of them.
  constexpr std::size_t kBlockBytes = 64 * 1024;
  std::string block;
  std::uint64_t block_offset = 0;
  // Serves reads for the layout check from one cached block. pread leaves the file position alone,
  // so libzip later finds the FILE where fdopen left it.
  auto overlap = find_overlapping_entries(size, [&](std::uint64_t offset, char* out, std::size_t n) {
    // A request larger than the block goes straight to the file. The search for the end record can
    // ask for 22 + 65535 = 65557 bytes, just over the 65536 of a block.
    if (n > kBlockBytes) return ::pread(fd, out, n, static_cast<off_t>(offset)) == static_cast<ssize_t>(n);
    if (block.empty() || offset < block_offset || offset + n > block_offset + block.size()) {
      // The block is cut at the end of the file: 100 bytes before the end it holds 100 bytes, and
      // at or past the end it holds none, so the size test below refuses the request. The inner
      // min keeps the unsigned subtraction from wrapping.
      block.resize(static_cast<std::size_t>(std::min<std::uint64_t>(kBlockBytes, size - std::min(offset, size))));
      block_offset = offset;
      if (block.size() < n ||
          ::pread(fd, block.data(), block.size(), static_cast<off_t>(offset)) != static_cast<ssize_t>(block.size())) {
        // An emptied block forces a fresh read next time; otherwise a later request could be
        // answered with bytes that were never read.
        block.clear();
        return false;
      }
    }
    std::memcpy(out, block.data() + (offset - block_offset), n);
    return true;
  });
  if (overlap) {
    std::fclose(file);
    return std::unexpected(OpenError{false, *overlap});
  }
  zip_error_t error;
  zip_error_init(&error);
  // The archive is read up to the size seen at the open, never beyond.
  zip_source_t* source = zip_source_filep_create(file, 0, static_cast<zip_int64_t>(size), &error);
  // Without a source the FILE is still ours to close. Once the source exists, it closes the FILE.
  if (!source) {
    std::fclose(file);
    OpenError failure{false, describe(&error)};
    zip_error_fini(&error);
    return std::unexpected(failure);
  }
  // On success the archive takes over the source, and on failure the source remains ours to free.
  zip_t* archive = zip_open_from_source(source, ZIP_RDONLY, &error);
  if (!archive) {
    OpenError failure{false, describe(&error)};
    zip_source_free(source);  // closes the FILE too
    zip_error_fini(&error);
    return std::unexpected(failure);
  }
  zip_error_fini(&error);
  auto handle = std::make_unique<Handle>();
  handle->archive = archive;
  handle->budget = &budget;
  return ZipArchive(std::move(handle));
}

Result<ZipArchive> ZipArchive::open_memory(std::string_view bytes) {
  auto overlap = find_overlapping_entries(bytes.size(), [bytes](std::uint64_t offset, char* out, std::size_t n) {
    // The offset is tested first so that the subtraction cannot wrap, and adding offset and n is
    // avoided because that sum could overflow. With 100 bytes, offset 90 and n 20 fail since 20 >
    // 10.
    if (offset > bytes.size() || n > bytes.size() - offset) return false;
    std::memcpy(out, bytes.data() + offset, n);
    return true;
  });
  if (overlap) return fail(*overlap);
  zip_error_t error;
  zip_error_init(&error);
  // The zero tells libzip not to free the buffer, which stays the caller's.
  zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
  if (!source) {
    std::string text = describe(&error);
    zip_error_fini(&error);
    return fail(text);
  }
  zip_t* archive = zip_open_from_source(source, ZIP_RDONLY, &error);
  if (!archive) {
    std::string text = describe(&error);
    zip_source_free(source);
    zip_error_fini(&error);
    return fail(text);
  }
  zip_error_fini(&error);
  auto handle = std::make_unique<Handle>();
  // The budget pointer stays null, which the read methods take as unlimited; the cap of each read
  // still applies.
  handle->archive = archive;
  return ZipArchive(std::move(handle));
}

std::uint64_t ZipArchive::entry_count() const {
  zip_int64_t count = zip_get_num_entries(handle_->archive, 0);
  return count < 0 ? 0 : static_cast<std::uint64_t>(count);
}

std::string ZipArchive::entry_name(std::uint64_t index) const {
  // Names not flagged as UTF-8 are read as the ZIP format's old code page
  // (CP437) and converted, so ids and warnings are always valid text.
  const char* name = zip_get_name(handle_->archive, index, ZIP_FL_ENC_GUESS);
  return name ? std::string(name) : std::string();
}

std::optional<std::uint64_t> ZipArchive::find_entry(const std::string& name) const {
  const zip_int64_t index = zip_name_locate(handle_->archive, name.c_str(), ZIP_FL_ENC_GUESS);
  if (index < 0) return std::nullopt;
  return static_cast<std::uint64_t>(index);
}

bool ZipArchive::is_directory_name(std::string_view name) {
  // Both separators count, so "data/" and "data\" are directories. The empty name is tested first
  // because back() on an empty view is undefined.
  return !name.empty() && (name.back() == '/' || name.back() == '\\');
}

// Opens and closes the entry without reading its content, so the budget is not charged. A true
// answer says nothing about whether the data or its CRC is good.
bool ZipArchive::can_open(std::uint64_t index) const {
  zip_file_t* file = zip_fopen_index(handle_->archive, index, 0);
  if (!file) return false;
  zip_fclose(file);
  return true;
}

Status ZipArchive::check_opens(std::uint64_t index) const {
  zip_file_t* file = zip_fopen_index(handle_->archive, index, 0);
  if (!file) return fail(describe(zip_get_error(handle_->archive)));
  zip_fclose(file);
  return {};
}

bool ZipArchive::is_unix_symbolic_link(std::uint64_t index) const {
  zip_uint8_t system = 0;
  zip_uint32_t attributes = 0;
  if (zip_file_get_external_attributes(handle_->archive, index, 0, &system, &attributes) != 0) return false;
  constexpr zip_uint32_t kFileTypeBits = 0170000;
  constexpr zip_uint32_t kSymbolicLink = 0120000;
  // Unix systems keep the file mode in the upper 16 bits. Attributes 0xA1FF0000 give mode 0120777,
  // whose type bits are 0120000, a symbolic link. The system is tested too because other systems
  // may use those bits differently.
  return system == ZIP_OPSYS_UNIX && ((attributes >> 16) & kFileTypeBits) == kSymbolicLink;
}

namespace {

// At most `limit` bytes of the entry through `sink`; `inflated` counts what
// was decompressed, also when the read failed.
Result<std::uint64_t> stream_start(zip_t* archive, std::uint64_t index, std::uint64_t limit,
                                   const std::function<Status(std::string_view)>& sink, std::uint64_t& inflated) {
  zip_file_t* file = zip_fopen_index(archive, index, 0);
  if (!file) return fail(describe(zip_get_error(archive)));
  std::vector<char> buffer(64 * 1024);
  std::uint64_t passed = 0;
  while (passed < limit) {
    // Asking for no more than the remainder keeps the limit exact: a limit of 100000 is read as
    // 65536 and then at most 34464 bytes.
    const auto want = static_cast<zip_uint64_t>(std::min<std::uint64_t>(buffer.size(), limit - passed));
    const zip_int64_t got = zip_fread(file, buffer.data(), want);
    if (got < 0) {
      std::string text = describe(zip_file_get_error(file));
      zip_fclose(file);
      return fail(text);
    }
    if (got == 0) break;
    // Counted before the sink runs, so a block the sink rejects is still charged to the budget.
    inflated += static_cast<std::uint64_t>(got);
    if (auto taken = sink(std::string_view(buffer.data(), static_cast<std::size_t>(got))); !taken) {
      zip_fclose(file);
      return fail(taken.error());
    }
    passed += static_cast<std::uint64_t>(got);
  }
  // Stopped at the limit, the rest is never inflated and the CRC not known;
  // an entry read to its end had its CRC checked by the last read.
  zip_fclose(file);
  return passed;
}

}  // namespace

Result<std::uint64_t> ZipArchive::read_entry_start(std::uint64_t index, std::uint64_t limit,
                                                   const std::function<Status(std::string_view)>& sink) const {
  std::uint64_t inflated = 0;
  if (!handle_->budget) return stream_start(handle_->archive, index, limit, sink, inflated);
  ZipReadBudget& budget = *handle_->budget;
  // The first read after the last paid entry marks the budget spent: with 3 entries, the fourth
  // read fails. A budget already spent on bytes is left as it is, so its text keeps naming the
  // bytes.
  if (!budget.exhausted_ && budget.entries_left_ == 0) budget.exhausted_ = budget.out_of_entries_ = true;
  if (budget.exhausted_) return fail(budget.exhausted_text());
  // Charged before the read, so an entry that fails to open costs one too.
  --budget.entries_left_;
  // Must be noted before the charge below changes bytes_left_. It tells a stop at the caller's
  // limit, which is a success, from a stop because the budget ran out.
  const bool budget_binds = budget.bytes_left_ < limit;
  auto read = stream_start(handle_->archive, index, std::min(limit, budget.bytes_left_), sink, inflated);
  budget.bytes_left_ -= std::min(inflated, budget.bytes_left_);
  // With 40 bytes left and a limit of 100, an entry of 30 succeeds and leaves 10, while one of 60
  // stops at 40 and fails. By then the sink has already received those 40 bytes. An entry of
  // exactly 40 also ends here, as nothing is left.
  if (read && budget_binds && budget.bytes_left_ == 0) {
    budget.exhausted_ = true;
    return fail(budget.exhausted_text());
  }
  return read;
}

namespace {

// over_cap separates a refusal for size from other failures, so that read_entry can tell whether
// the budget was the reason.
struct CappedRead {
  Result<std::string> content;
  std::uint64_t inflated = 0;  // bytes decompressed, also when the read failed
  bool over_cap = false;
};

CappedRead read_capped(zip_t* archive, std::uint64_t index, std::size_t cap) {
  CappedRead read;
  zip_stat_t stat;
  zip_stat_init(&stat);
  if (zip_stat_index(archive, index, 0, &stat) != 0) {
    read.content = fail(describe(zip_get_error(archive)));
    return read;
  }
  // The declared size is only a hint for the buffer; the cap holds on what
  // is actually decompressed.
  if ((stat.valid & ZIP_STAT_SIZE) && stat.size > cap) {
    read.over_cap = true;
    read.content =
        fail("entry of " + std::to_string(stat.size) + " bytes exceeds the limit of " + std::to_string(cap) + " bytes");
    return read;
  }
  zip_file_t* file = zip_fopen_index(archive, index, 0);
  if (!file) {
    read.content = fail(describe(zip_get_error(archive)));
    return read;
  }
  std::string content;
  // The size test above has bounded this by the cap, so a false declared size cannot reserve more
  // than that.
  if (stat.valid & ZIP_STAT_SIZE) content.reserve(static_cast<std::size_t>(stat.size));
  char buffer[64 * 1024];
  for (;;) {
    zip_int64_t got = zip_fread(file, buffer, sizeof buffer);
    if (got < 0) {
      read.content = fail(describe(zip_file_get_error(file)));
      zip_fclose(file);
      return read;
    }
    if (got == 0) break;
    // Counted before the cap test, so the block that breaks the cap is charged as well.
    read.inflated += static_cast<std::uint64_t>(got);
    if (content.size() + static_cast<std::size_t>(got) > cap) {
      zip_fclose(file);
      read.over_cap = true;
      read.content = fail("entry exceeds the limit of " + std::to_string(cap) + " bytes");
      return read;
    }
    content.append(buffer, static_cast<std::size_t>(got));
  }
  int closed = zip_fclose(file);
  if (closed != 0) {
    read.content = fail(describe(closed));
    return read;
  }
  read.content = std::move(content);
  return read;
}

}  // namespace

Result<std::string> ZipArchive::read_entry(std::uint64_t index, std::size_t max_bytes) const {
  if (!handle_->budget) return read_capped(handle_->archive, index, max_bytes).content;
  ZipReadBudget& budget = *handle_->budget;
  if (!budget.exhausted_ && budget.entries_left_ == 0) budget.exhausted_ = budget.out_of_entries_ = true;
  if (budget.exhausted_) return fail(budget.exhausted_text());
  --budget.entries_left_;
  const bool budget_binds = budget.bytes_left_ < max_bytes;
  const auto cap = static_cast<std::size_t>(std::min<std::uint64_t>(max_bytes, budget.bytes_left_));
  CappedRead read = read_capped(handle_->archive, index, cap);
  // The last block can carry the count past what was left, so the charge is clamped to keep the
  // unsigned counter from wrapping.
  budget.bytes_left_ -= std::min(read.inflated, budget.bytes_left_);
  // With 40 bytes left and max_bytes 100, an entry declaring 60 is refused before any inflation,
  // yet the budget counts as spent. With 500 left, an entry of 120 fails on its own limit and
  // later reads go on.
  if (read.over_cap && budget_binds) {
    budget.exhausted_ = true;
    return fail(budget.exhausted_text());
  }
  return std::move(read.content);
}

bool ZipArchive::budget_exhausted() const { return handle_->budget && handle_->budget->exhausted(); }

std::string ZipArchive::budget_exhausted_text() const {
  return handle_->budget ? handle_->budget->exhausted_text() : std::string();
}

}  // namespace vrl
