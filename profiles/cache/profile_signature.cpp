/*
 * Builds the signature that tells whether a profile has changed since its summary was cached. The
 * path is resolved first; a folder then gives stamps for its mods, datapacks and launcher pack
 * plus two counts, while a single file gives its own stamp and that of a launcher pack found from
 * it. The lists are sorted and freed of repeats at the end, so equal profiles give equal
 * signatures. Apart from a path that does not exist, trouble with a file leaves out its stamp or
 * token and is not an error.
 */
#include "profiles/cache/profile_signature.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <limits>
#include <memory>
#include <system_error>

#include "platform/digest.h"
#include "profiles/profile_scan.h"
#include "profiles/runtime_identity.h"
#include "worldgen_core/sources/message_text.h"
#include "worldgen_core/sources/profile_folders.h"

namespace vrl::profiles {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kRuntimeDigestBlockBytes = 16 * 1024;

// Nanoseconds since the epoch; 0 before it, the largest value beyond 64 bits.
std::uint64_t nanos_of(const struct statx_timestamp& time) {
  if (time.tv_sec < 0) return 0;
  const auto seconds = static_cast<std::uint64_t>(time.tv_sec);
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  // Divides instead of multiplying, so the test itself cannot overflow, and takes the nanoseconds
  // off first to leave room for adding them. The limit is near 18.4 billion seconds.
  if (seconds > (kMax - time.tv_nsec) / 1'000'000'000u) return kMax;
  return seconds * 1'000'000'000u + time.tv_nsec;
}

// Without a no-follow flag, a linked archive is stamped by its target. The birth time is asked for
// but a filesystem may not give it, so stx_mask must be checked before stx_btime is used.
std::optional<struct statx> statx_following_links(const fs::path& path) {
  struct statx info {};
  if (::statx(AT_FDCWD, path.c_str(), AT_STATX_SYNC_AS_STAT, STATX_BASIC_STATS | STATX_BTIME, &info) != 0) {
    return std::nullopt;
  }
  return info;
}

// realpath allocates its result with malloc, hence free as the deleter. When it fails, the path is
// used as given.
fs::path canonical_or_given(const fs::path& path) {
  std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr), std::free);
  return resolved ? fs::path(resolved.get()) : path;
}

// The error code overload keeps this from throwing; a path that cannot be examined counts as no
// folder.
bool is_folder(const fs::path& path) {
  std::error_code error;
  return fs::is_directory(fs::status(path, error));
}

// A profile without a pack file simply has no runtime stamp, so adding or removing the pack
// changes the signature.
void add_runtime_stamp(std::vector<ProfileFileStamp>& stamps, const fs::path& start) {
  if (auto pack = find_mmc_pack(start)) {
    if (auto stamp = stamp_profile_file("runtime", *pack)) stamps.push_back(std::move(*stamp));
  }
}

}  // namespace

std::string normalize_path_separators(const fs::path& path) {
  return wg::replace_byte_in_text(wg::path_display_text(path), '\\', '/');
}

std::optional<ProfileFileStamp> stamp_profile_file(std::string_view role, const fs::path& path) {
  auto info = statx_following_links(path);
  if (!info) return std::nullopt;
  ProfileFileStamp stamp;
  stamp.role = std::string(role);
  stamp.path = normalize_path_separators(path);
  stamp.size = info->stx_size;
  stamp.modified_nanos = nanos_of(info->stx_mtime);
  // Without a birth time the field is 0, and the token built below carries the same 0.
  const bool has_birth = (info->stx_mask & STATX_BTIME) != 0;
  stamp.created_nanos = has_birth ? nanos_of(info->stx_btime) : 0;
  // The pack file is identified by its content. If hashing fails, the token stays absent and the
  // stamp is kept. Size and times are compared as well, so rewriting the same content still
  // changes the signature.
  if (role == "runtime") {
    // A file over the pack file's cap is refused by its size, never hashed.
    if (auto digest = digest::file_hex(digest::Algorithm::sha256, path, kRuntimeDigestBlockBytes, kMaxMmcPackBytes)) {
      stamp.change_token = "sha256:" + *digest;
    }
  } else {
    // The inode and change time tell a file replaced by another of the same
    // size and modification time.
    stamp.change_token = "linux:" + std::to_string(makedev(info->stx_dev_major, info->stx_dev_minor)) + ":" +
                         std::to_string(info->stx_ino) + ":" + std::to_string(stamp.created_nanos) + ":" +
                         std::to_string(nanos_of(info->stx_ctime));
  }
  return stamp;
}

// A file whose metadata cannot be read, such as one removed after the listing, is left out without
// a message.
void stamp_profile_folder_files(std::vector<ProfileFileStamp>& stamps, std::string_view role, const fs::path& folder,
                                const std::vector<std::string>& extensions) {
  for (const auto& file : wg::list_files_with_extension(folder, extensions)) {
    if (auto stamp = stamp_profile_file(role, file)) stamps.push_back(std::move(*stamp));
  }
}

Result<ProfileSignature> build_profile_signature(const fs::path& path) {
  std::error_code error;
  fs::file_status status = fs::status(path, error);
  if (error || !fs::exists(status)) {
    return fail(wg::fill_message("Profile path does not exist: {}", {wg::path_display_text(path)}));
  }
  // Resolving links first lets two routes to one profile share the same resolved path, and so the
  // same cache file.
  const fs::path canonical = canonical_or_given(path);
  ProfileSignature signature;
  if (is_folder(canonical)) {
    stamp_profile_folder_files(signature.files, "mod", wg::profile_subfolder(canonical, "mods"), {"jar"});
    stamp_profile_folder_files(signature.files, "datapack", wg::profile_subfolder(canonical, "datapacks"), {"zip"});
    // These two folders are counted, not stamped: adding or removing an item changes the
    // signature, editing one in place does not.
    signature.collections.push_back(
        {"resourcepack",
         wg::list_files_with_extension(wg::profile_subfolder(canonical, "resourcepacks"), {"zip"}).size()});
    signature.collections.push_back({"config", count_folder_entries(wg::profile_subfolder(canonical, "config"))});
    add_runtime_stamp(signature.files, canonical);
  } else if (auto stamp = stamp_profile_file("source", canonical)) {
    signature.files.push_back(std::move(*stamp));
    add_runtime_stamp(signature.files, canonical);
  }
  // Sorting makes the result independent of the order in which files were listed, and puts equal
  // stamps side by side, which std::unique needs in order to drop them.
  std::stable_sort(signature.files.begin(), signature.files.end());
  signature.files.erase(std::unique(signature.files.begin(), signature.files.end()), signature.files.end());
  std::stable_sort(signature.collections.begin(), signature.collections.end());
  signature.collections.erase(std::unique(signature.collections.begin(), signature.collections.end()),
                              signature.collections.end());
  signature.resolved_path = normalize_path_separators(canonical);
  signature.source_kind = is_folder(canonical) ? "directory" : "file";
  return signature;
}

}  // namespace vrl::profiles
