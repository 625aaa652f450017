/*
 * Reads ZIP archives through libzip, from a file or from bytes in memory. Both ways of opening
 * build a libzip source, open it read-only and hand the archive to a Handle, which closes it when
 * the ZipArchive goes away. Callers then go through the indexes below entry_count() to get names
 * and contents. Failures come back as text taken from libzip or the system.
 */
#include "worldgen_core/sources/zip_archive.h"

#include <zip.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace vrl::wg {

// Owns the libzip archive. Discarding closes it without writing anything back, which suits
// archives opened only for reading.
struct ZipArchive::Handle {
  zip_t* archive = nullptr;
  ~Handle() {
    if (archive) zip_discard(archive);
  }
};

namespace {

// The message belongs to the error object, so it is copied into a string before zip_error_fini
// releases it.
std::string describe(int code) {
  zip_error_t error;
  zip_error_init_with_code(&error, code);
  std::string text = zip_error_strerror(&error);
  zip_error_fini(&error);
  return text;
}

// Copies the text only; the error stays with whoever passed it.
std::string describe(zip_error_t* error) { return zip_error_strerror(error); }

}  // namespace

ZipArchive::ZipArchive(std::unique_ptr<Handle> handle) : handle_(std::move(handle)) {}
// The moves and the destructor are defaulted here because unique_ptr needs the complete Handle
// type to delete it.
ZipArchive::ZipArchive(ZipArchive&&) noexcept = default;
ZipArchive& ZipArchive::operator=(ZipArchive&&) noexcept = default;
ZipArchive::~ZipArchive() = default;

// The flag in OpenError is true when the path or file itself is the problem and false when libzip
// refuses it. A missing path passes both status checks and gets its message from fopen.
std::expected<ZipArchive, ZipArchive::OpenError> ZipArchive::open_file(const std::filesystem::path& path) {
  std::error_code status_error;
  auto status = std::filesystem::status(path, status_error);
  // On Linux fopen can open a directory for reading and only the reads fail, so directories are
  // caught here.
  if (std::filesystem::is_directory(status)) return std::unexpected(OpenError{true, std::strerror(EISDIR)});
  // A pipe or device would block the open or the reads without end.
  if (std::filesystem::exists(status) && !std::filesystem::is_regular_file(status)) {
    return std::unexpected(OpenError{true, "not a regular file"});
  }
  FILE* file = std::fopen(path.c_str(), "rbe");
  if (!file) return std::unexpected(OpenError{true, std::strerror(errno)});
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = zip_source_filep_create(file, 0, -1, &error);
  if (!source) {
    // Without a source nobody else owns the FILE, so it is closed by hand. Once the source exists,
    // it closes the FILE.
    std::fclose(file);
    OpenError failure{false, describe(&error)};
    zip_error_fini(&error);
    return std::unexpected(failure);
  }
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
  return ZipArchive(std::move(handle));
}

// The bytes are neither copied nor freed (the 0 argument), so they must outlive the returned
// archive.
Result<ZipArchive> ZipArchive::open_memory(std::string_view bytes) {
  zip_error_t error;
  zip_error_init(&error);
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
  handle->archive = archive;
  return ZipArchive(std::move(handle));
}

std::uint64_t ZipArchive::entry_count() const {
  zip_int64_t count = zip_get_num_entries(handle_->archive, 0);
  // libzip reports an error as a negative count; zero makes a loop over the entries do nothing.
  return count < 0 ? 0 : static_cast<std::uint64_t>(count);
}

std::string ZipArchive::entry_name(std::uint64_t index) const {
  // Names not flagged as UTF-8 are read as the ZIP format's old code page
  // (CP437) and converted, so ids and warnings are always valid text.
  const char* name = zip_get_name(handle_->archive, index, ZIP_FL_ENC_GUESS);
  return name ? std::string(name) : std::string();
}

bool ZipArchive::is_directory_name(std::string_view name) {
  // A trailing backslash counts too, for archives whose names use it as separator. An empty name
  // is not a directory.
  return !name.empty() && (name.back() == '/' || name.back() == '\\');
}

// Opens the entry and closes it again without reading, so true does not promise that read_entry
// will succeed.
bool ZipArchive::can_open(std::uint64_t index) const {
  zip_file_t* file = zip_fopen_index(handle_->archive, index, 0);
  if (!file) return false;
  zip_fclose(file);
  return true;
}

Result<std::string> ZipArchive::read_entry(std::uint64_t index, std::size_t max_bytes) const {
  zip_stat_t stat;
  zip_stat_init(&stat);
  if (zip_stat_index(handle_->archive, index, 0, &stat) != 0) {
    return fail(describe(zip_get_error(handle_->archive)));
  }
  // The declared size is only a hint for the buffer; the cap holds on what
  // is actually decompressed.
  if ((stat.valid & ZIP_STAT_SIZE) && stat.size > max_bytes) {
    return fail("entry of " + std::to_string(stat.size) + " bytes exceeds the limit of " +
                std::to_string(max_bytes) + " bytes");
  }
  zip_file_t* file = zip_fopen_index(handle_->archive, index, 0);
  if (!file) return fail(describe(zip_get_error(handle_->archive)));
  std::string content;
  if (stat.valid & ZIP_STAT_SIZE) content.reserve(static_cast<std::size_t>(stat.size));
  char buffer[64 * 1024];
  for (;;) {
    zip_int64_t got = zip_fread(file, buffer, sizeof buffer);
    if (got < 0) {
      // The error lives in the open entry, so its text is taken before zip_fclose.
      std::string text = describe(zip_file_get_error(file));
      zip_fclose(file);
      return fail(text);
    }
    if (got == 0) break;
    // Checked before appending, so content never grows past the limit; reaching it exactly is
    // allowed. With a limit of 100000 and full reads of 65536, the first chunk fits and the second
    // would make 131072, so reading stops there.
    if (content.size() + static_cast<std::size_t>(got) > max_bytes) {
      zip_fclose(file);
      return fail("entry exceeds the limit of " + std::to_string(max_bytes) + " bytes");
    }
    content.append(buffer, static_cast<std::size_t>(got));
  }
  int closed = zip_fclose(file);
  // Closing can still report an error, so the content is returned only after a result of 0.
  if (closed != 0) return fail(describe(closed));
  return content;
}

}  // namespace vrl::wg
