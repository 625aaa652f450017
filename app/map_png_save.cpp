#include "app/map_png_save.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "app/map_png_save_points.h"
#include "app/map_png_temporary.h"
#include "platform/base64.h"
#include "platform/shell/exclusive_create.h"
#include "platform/shell/held_folder.h"
#include "platform/system_text.h"
#include "platform/utf8.h"

namespace vrl::app {

namespace fs = std::filesystem;

namespace {

constexpr std::array<std::uint8_t, 8> kPngSignature = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
constexpr std::string_view kDefaultStem = "vrl-map";
// Characters of base64 decoded and written at a time (a multiple of 4).
constexpr std::size_t kDecodeBlockChars = std::size_t{4} << 20;

// The last component of a path with "/" or "\" as separators; none for an
// empty path, a root or a path ending in "..". "." components do not count.
std::string_view final_name(std::string_view path) {
  std::string_view last;
  std::size_t start = 0;
  while (start <= path.size()) {
    const std::size_t end = std::min(path.find_first_of("/\\", start), path.size());
    const std::string_view part = path.substr(start, end - start);
    if (!part.empty() && part != ".") last = part;
    start = end + 1;
  }
  return last == ".." ? std::string_view() : last;
}

bool ends_with_png(std::string_view text) {
  if (text.size() < 4) return false;
  const std::string_view tail = text.substr(text.size() - 4);
  constexpr std::string_view kLower = ".png";
  for (std::size_t i = 0; i < 4; ++i) {
    char c = tail[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != kLower[i]) return false;
  }
  return true;
}

bool kept_as_is(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_';
}

void reach(MapPngSavePoint point) {
  if (const auto& hook = map_png_save_hook()) hook(point);
}

std::string candidate_name(const std::string& stem, int n) {
  return n == 1 ? stem + ".png" : stem + "-" + std::to_string(n) + ".png";
}

// Writes every byte; false with errno set on failure.
bool write_all(int fd, const std::uint8_t* data, std::size_t size) {
  while (size > 0) {
    const ssize_t written = ::write(fd, data, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += written;
    size -= static_cast<std::size_t>(written);
  }
  return true;
}

// The bytes of the block of the text that starts at `at`; only the last
// block may end in padding.
Status decode_block(std::string_view text, std::size_t at, std::vector<std::uint8_t>& bytes) {
  const std::string_view block = text.substr(at, kDecodeBlockChars);
  const bool more_follows = at + block.size() < text.size();
  if (auto decoded = decode_base64_padded_into(block, bytes, at, more_follows); !decoded) {
    return fail("decode PNG export: " + decoded.error());
  }
  return {};
}

bool has_png_signature(const std::vector<std::uint8_t>& bytes) {
  return bytes.size() >= kPngSignature.size() && std::equal(kPngSignature.begin(), kPngSignature.end(), bytes.begin());
}

// Writes the first block's bytes, then decodes and writes the rest of the
// text block by block. The decoder's message, else 0 or the errno of the
// write that failed.
Result<int> write_decoded(int fd, const std::vector<std::uint8_t>& first, std::string_view text) {
  if (!write_all(fd, first.data(), first.size())) return errno;
  reach(MapPngSavePoint::block_written);
  std::vector<std::uint8_t> bytes;
  for (std::size_t at = kDecodeBlockChars; at < text.size(); at += kDecodeBlockChars) {
    if (auto decoded = decode_block(text, at, bytes); !decoded) return fail(decoded.error());
    if (!write_all(fd, bytes.data(), bytes.size())) return errno;
    reach(MapPngSavePoint::block_written);
  }
  return 0;
}

// The whole image written into the new file open at `fd` and synced. The
// decoder's message, else 0 or the errno of the step that failed.
Result<int> write_image(int fd, const std::vector<std::uint8_t>& first, std::string_view text) {
  auto written = write_decoded(fd, first, text);
  if (!written || *written != 0) return written;
  if (::fsync(fd) != 0) return errno;
  return 0;
}

// The errno of a write of the image that failed, the decoder's refusal
// (which the first write of the same text would have met) as EINVAL.
int error_of(const Result<int>& written) { return written ? *written : EINVAL; }

// Where the file system has neither a rename that keeps a taken name nor
// links: the image written again into a file made new under `name`, whole
// and synced before the save answers; a copy cut short is removed. 0,
// EEXIST when the name is taken, else the errno.
int write_under_name(const shell::HeldFolder& folder, const fs::path& name, const std::vector<std::uint8_t>& first,
                     std::string_view text) {
  auto made = shell::create_exclusive(folder, name);
  if (!made) return made.error();
  int error = error_of(write_image(*made, first, text));
  if (::close(*made) != 0 && error == 0) error = errno;
  if (error != 0) (void)shell::remove_entry(folder, name);
  return error;
}

// The temporary renamed to `name` unless something holds it: 0 or the errno.
int rename_keeping(const shell::HeldFolder& folder, const fs::path& temp, const fs::path& name) {
  if (const int refused = map_png_naming_refusals().rename; refused != 0) return refused;
  auto renamed = shell::rename_entry(folder, temp, folder, name, shell::TakenName::keep);
  return renamed ? 0 : renamed.error();
}

// A second name `name` for the temporary, which never replaces what holds
// it: 0 or the errno.
int link_name(const shell::HeldFolder& folder, const fs::path& temp, const fs::path& name) {
  if (const int refused = map_png_naming_refusals().link; refused != 0) return refused;
  return ::linkat(folder.fd(), temp.c_str(), folder.fd(), name.c_str(), 0) == 0 ? 0 : errno;
}

// Gives the whole image the name `name` unless something holds it (even a
// dangling link): 0, EEXIST when taken, else the errno. The temporary's own
// name is gone once the image has `name`.
int take_name(const shell::HeldFolder& folder, const fs::path& temp, const fs::path& name,
              const std::vector<std::uint8_t>& first, std::string_view text) {
  const int renamed = rename_keeping(folder, temp, name);
  // EINVAL (ENOSYS on a kernel before it): the file system does not offer a
  // rename that keeps a taken name.
  if (renamed != EINVAL && renamed != ENOSYS) return renamed;
  const int linked = link_name(folder, temp, name);
  if (linked != 0 && !shell::links_unsupported(linked)) return linked;
  if (linked != 0) {
    if (const int written = write_under_name(folder, name, first, text); written != 0) return written;
  }
  (void)shell::remove_entry(folder, temp);
  return 0;
}

std::unexpected<std::string> write_failed(const fs::path& shown, int error) {
  return fail("write PNG export " + shown.string() + ": " + system_text(error));
}

}  // namespace

std::string map_png_file_stem(std::string_view file_name) {
  const std::string_view name = trim_unicode_white_space(final_name(file_name));
  if (name.empty()) return std::string(kDefaultStem);
  std::string stem;
  stem.reserve(name.size());
  for (std::size_t i = 0; i < name.size(); ++i) {
    const auto c = static_cast<unsigned char>(name[i]);
    if (kept_as_is(c)) {
      stem += static_cast<char>(c);
    } else if (c < 0x80 || c >= 0xC0) {
      // One "-" per character: a UTF-8 sequence counts once, at its lead byte.
      stem += '-';
    }
  }
  if (ends_with_png(stem)) stem.resize(stem.size() - 4);
  const std::size_t first = stem.find_first_not_of('.');
  if (first == std::string::npos) return std::string(kDefaultStem);
  const std::size_t last = stem.find_last_not_of('.');
  return stem.substr(first, last - first + 1);
}

Result<fs::path> save_map_png(const fs::path& downloads, std::string_view file_name, std::string_view png_base64) {
  // The text is decoded a block at a time and each block written at once, so
  // a large image is never held twice. The first block proves the signature
  // before anything is created; a later block that does not decode removes
  // the temporary again.
  if (png_base64.size() % 4 != 0) return fail("decode PNG export: " + decode_base64_padded(png_base64).error());
  std::vector<std::uint8_t> first;
  if (auto decoded = decode_block(png_base64, 0, first); !decoded) return fail(decoded.error());
  if (!has_png_signature(first)) return fail("PNG export did not contain a valid PNG signature.");

  std::error_code created;
  fs::create_directories(downloads, created);
  if (created) return fail("create Downloads directory: " + created.message());

  const std::string stem = map_png_file_stem(file_name);
  const fs::path first_name = candidate_name(stem, 1);
  auto folder = shell::HeldFolder::open(downloads);
  if (!folder) return write_failed(downloads / first_name, folder.error());

  // The image gets a name the user sees only when it is whole, so a save
  // stopped at any moment leaves no cut image under it.
  auto temp = MapPngTemporary::make(*folder);
  if (!temp) return write_failed(folder->shown(first_name), temp.error());
  auto filled = write_image(temp->fd(), first, png_base64);
  if (!filled || *filled != 0) {
    (void)shell::remove_entry(*folder, temp->name());
    if (!filled) return fail(filled.error());
    return write_failed(folder->shown(first_name), *filled);
  }
  reach(MapPngSavePoint::image_written);

  for (int n = 1;; ++n) {
    const fs::path name = candidate_name(stem, n);
    // A file that took the name while the image was written keeps it.
    const int taken = take_name(*folder, temp->name(), name, first, png_base64);
    if (taken == EEXIST) continue;
    if (taken != 0) {
      (void)shell::remove_entry(*folder, temp->name());
      return write_failed(folder->shown(name), taken);
    }
    if (::fsync(folder->fd()) != 0) {
      // The save fails, so the image it named does not stay to look saved.
      const int error = errno;
      (void)shell::remove_entry(*folder, name);
      return write_failed(folder->shown(name), error);
    }
    return folder->shown(name);
  }
}

std::function<void(MapPngSavePoint)>& map_png_save_hook() {
  thread_local std::function<void(MapPngSavePoint)> hook;
  return hook;
}

MapPngNamingRefusals& map_png_naming_refusals() {
  thread_local MapPngNamingRefusals refusals;
  return refusals;
}

}  // namespace vrl::app
