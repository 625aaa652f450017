/*
 * Copies the region files touched by a chunk selection into a new package folder and records them
 * with their SHA-256 digests in manifest.json. The checks of the id, the selection, an existing
 * package and the free space come before the first folder is made. Files are then copied and
 * synced one at a time, their package's folders are synced, and the manifest is written last. A
 * failure while copying therefore leaves a folder without a manifest.
 */
#include "pregen/operations_package.h"

#include <sys/statvfs.h>

#include <cerrno>
#include <cstring>
#include <limits>
#include <system_error>

#include "platform/shell/durable_write.h"
#include "pregen/pregen_control_store.h"
#include "pregen/world_identity.h"

namespace vrl::pregen {

namespace fs = std::filesystem;

namespace {

constexpr std::uint64_t kMaxBytes = std::numeric_limits<std::uint64_t>::max();

// A wrapped sum would look small and let the space check pass, so the result stops at the maximum.
// The test subtracts first and cannot overflow itself: for a = max - 5 and b = 10, a is above max
// - 10 and the result is max.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) { return a > kMaxBytes - b ? kMaxBytes : a + b; }

// An unset value becomes null, so its key is still present in the manifest.
json::Json optional_text(const std::optional<std::string>& value) {
  return value ? json::Json(*value) : json::Json(nullptr);
}

// The package parent, or its nearest existing ancestor.
fs::path existing_volume_path(const fs::path& package_parent) {
  // Free space can only be asked of a path that exists. If only /a exists, /a/b/c gives /a. The
  // root is its own parent, which ends the loop there, and a relative path ends when no parent is
  // left; then the path comes back as given.
  std::error_code ec;
  for (fs::path at = package_parent; !at.empty(); at = at.parent_path()) {
    if (fs::exists(at, ec)) return at;
    if (at == at.parent_path()) break;
  }
  return package_parent;
}

Result<std::uint64_t> affected_bytes(const fs::path& dimension_folder, const std::vector<std::string>& names) {
  std::uint64_t total = 0;
  for (auto folder : kRegionFolders) {
    for (const auto& name : names) {
      const fs::path source = dimension_folder / folder / name;
      std::error_code ec;
      // A name need not exist in each of the region folders; a missing file adds nothing and is no
      // error.
      if (!fs::is_regular_file(source, ec)) continue;
      auto size = fs::file_size(source, ec);
      if (ec) return std::unexpected(ec.message());
      total = saturating_add(total, size);
    }
  }
  return total;
}

Result<void> synced_folder(const fs::path& folder) {
  if (auto synced = shell::sync_folder(folder); !synced) return std::unexpected(synced.error().cause);
  return {};
}

// A byte copy that is on the disk, name included, before it returns.
Result<void> synced_copy(const fs::path& source, const fs::path& copy) {
  // The source is read whole into memory before the copy is written.
  auto bytes = shell::read_file_bytes(source);
  if (!bytes) return std::unexpected(bytes.error());
  if (auto written = shell::write_new_file(copy, *bytes); !written) return std::unexpected(written.error().cause);
  return {};
}

}  // namespace

Result<std::uint64_t> volume_free_space(const fs::path& path) {
  struct statvfs info{};
  if (::statvfs(path.c_str(), &info) != 0) return std::unexpected(std::string(std::strerror(errno)));
  // f_bavail counts the blocks open to unprivileged users, in units of f_frsize. Dividing the
  // maximum by the block size first shows whether the product would overflow, and a block size of
  // 0 skips that division and gives 0.
  const std::uint64_t blocks = info.f_bavail;
  const std::uint64_t block_size = info.f_frsize;
  if (block_size != 0 && blocks > kMaxBytes / block_size) return kMaxBytes;
  return blocks * block_size;
}

// Room is asked for twice the affected bytes plus the margin: 100 affected bytes need 200 +
// kPackageSpaceMargin. Saturation turns an overflowing need into the maximum and not into a small
// number.
std::uint64_t package_space_needed(std::uint64_t affected) {
  return saturating_add(saturating_add(affected, affected), kPackageSpaceMargin);
}

json::Json operations_package_json(const OperationsPackage& package) {
  json::Json chunks = json::Json::array();
  for (auto chunk : package.chunks) chunks.push_back(chunk_coordinate_json(chunk));
  json::Json digests = json::Json::object();
  for (const auto& [entry, digest] : package.sha256) digests[entry] = digest;
  json::Json out = json::Json::object();
  out["schema"] = package.schema;
  out["operation_id"] = package.operation_id;
  out["chunks"] = std::move(chunks);
  out["files"] = package.files;
  out["sha256"] = std::move(digests);
  out["package_root"] = package.package_root.string();
  out["profile_id"] = optional_text(package.profile_id);
  out["dimension_id"] = optional_text(package.dimension_id);
  out["world_fingerprint"] = optional_text(package.world_fingerprint);
  out["protection_override_ids"] = package.protection_override_ids;
  return out;
}

Result<void> write_operations_manifest(const OperationsPackage& package) {
  const fs::path manifest = package.package_root / "manifest.json";
  // The temporary file sits beside the manifest, so both are in the same folder. The function
  // takes the package as it stands and can be called again after its fields change.
  const fs::path temp(manifest.native() + ".tmp");
  if (auto written = shell::replace_via_temporary(manifest, json::dump_pretty(operations_package_json(package)), temp);
      !written) {
    return std::unexpected(written.error().cause);
  }
  return {};
}

Result<OperationsPackage> create_operations_package(const fs::path& dimension_folder, const fs::path& package_parent,
                                                    std::string_view operation_id,
                                                    const std::vector<ChunkCoordinate>& chunks,
                                                    const FreeSpaceQuery& free_space) {
  // The id becomes a folder name below package_parent, so it is checked before a path is built
  // from it.
  if (!is_path_safe_id(operation_id)) return std::unexpected("operation id must be path-safe");
  std::error_code ec;
  if (!fs::is_directory(dimension_folder, ec)) return std::unexpected("managed world root does not exist");
  if (chunks.empty()) return std::unexpected("chunk reset selection is empty");
  auto chunk_list = chunk_set(chunks);
  // The file names are derived from the same chunk set that goes into the manifest, so the copies
  // and the recorded selection agree.
  const auto names = region_file_set(chunk_list);
  const fs::path package_folder = package_parent / std::string(operation_id);
  // symlink_status does not follow links, so even a dangling link under this name counts as
  // existing. So does a folder left by an earlier failed run, and a status that cannot be read is
  // refused as well.
  if (fs::symlink_status(package_folder, ec).type() != fs::file_type::not_found) {
    return std::unexpected("operations package already exists");
  }
  auto affected = affected_bytes(dimension_folder, names);
  if (!affected) return std::unexpected(affected.error());
  const std::uint64_t needed = package_space_needed(*affected);
  auto available = free_space(existing_volume_path(package_parent));
  if (!available) return std::unexpected("could not determine backup disk capacity: " + available.error());
  if (*available < needed) {
    return std::unexpected("insufficient disk space for transactional backup: need " + std::to_string(needed) +
                           ", available " + std::to_string(*available));
  }
  fs::create_directories(package_folder, ec);
  if (ec) return std::unexpected("could not create operations package: " + ec.message());

  // The profile, dimension and world fingerprint are not set here, so the manifest written below
  // holds null for them.
  OperationsPackage package{.schema = std::string(kOperationsPackageSchema),
                            .operation_id = std::string(operation_id),
                            .chunks = std::move(chunk_list),
                            .package_root = package_folder};
  for (auto folder : kRegionFolders) {
    for (const auto& name : names) {
      const fs::path relative = fs::path(folder) / name;
      const fs::path source = dimension_folder / relative;
      // This is the same test that affected_bytes uses, so the files copied are the ones counted
      // for the space check, as long as the folder does not change in between.
      if (!fs::is_regular_file(source, ec)) continue;
      fs::create_directories(package_folder / folder, ec);
      if (ec) return std::unexpected(ec.message());
      const fs::path copy = package_folder / relative;
      if (auto copied = synced_copy(source, copy); !copied) {
        return std::unexpected("could not back up " + relative.string() + ": " + copied.error());
      }
      // The digest is taken from the copy and not from the source, so it describes the bytes that
      // the package really holds.
      auto digest = sha256_file(copy);
      if (!digest) return std::unexpected(digest.error());
      // The entry uses forward slashes and serves both as the name in files and as the key in
      // sha256, which ties the two together.
      const std::string entry = relative.generic_string();
      package.sha256[entry] = *digest;
      package.files.push_back(entry);
    }
  }
  // The copies' folders and the package folder itself reach the disk before
  // the manifest says the package is whole.
  for (const fs::path& folder : {package_folder, package_parent, package_parent.parent_path()}) {
    // The parents are synced too, because a new folder's name is stored in the folder above it. A
    // short relative path can have an empty parent, which is skipped.
    if (folder.empty() || !fs::is_directory(folder, ec)) continue;
    if (auto synced = synced_folder(folder); !synced) return std::unexpected(synced.error());
  }
  if (auto written = write_operations_manifest(package); !written) return std::unexpected(written.error());
  return package;
}

}  // namespace vrl::pregen
