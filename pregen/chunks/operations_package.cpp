/*
 * Backs up the region files a chunk selection touches and records them in a manifest.
 * create_operations_package checks id, selection, target and disk space before it creates
 * anything, then makes the folder, lists the files, copies and hashes them in parallel jobs, syncs
 * the folders and writes the manifest last. A folder without a manifest is therefore an unfinished
 * package. Byte sums saturate at the largest 64-bit value, so an overflow asks for too much space
 * instead of too little.
 */
#include "pregen/chunks/operations_package.h"

#include <sys/stat.h>
#include <sys/statvfs.h>

#include <cerrno>
#include <cstring>
#include <deque>
#include <limits>
#include <system_error>
#include <vector>

#include "platform/bounded_read.h"
#include "platform/digest.h"
#include "platform/json_io.h"
#include "platform/shell/durable_write.h"
#include "platform/system_text.h"
#include "pregen/chunks/chunk_operation_points.h"
#include "pregen/chunks/file_jobs.h"
#include "pregen/documents/pregen_control_store.h"

namespace vrl::pregen {

namespace fs = std::filesystem;

namespace {

constexpr std::uint64_t kMaxBytes = std::numeric_limits<std::uint64_t>::max();

// Compares before adding, since the sum itself would wrap: with a five below the maximum and b
// ten, a is greater than the maximum minus ten, so the maximum is returned.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) { return a > kMaxBytes - b ? kMaxBytes : a + b; }

json::Json optional_text(const std::optional<std::string>& value) {
  return value ? json::Json(*value) : json::Json(nullptr);
}

// The package parent, or its nearest existing ancestor.
fs::path existing_volume_path(const fs::path& package_parent) {
  std::error_code ec;
  // With /data present but not /data/ops, the walk for /data/ops/p tries that path, then
  // /data/ops, and answers /data. A path that cannot be examined counts as absent.
  for (fs::path at = package_parent; !at.empty(); at = at.parent_path()) {
    if (fs::exists(at, ec)) return at;
    // The root is its own parent, so without this the walk could go on forever.
    if (at == at.parent_path()) break;
  }
  return package_parent;
}

// Copies the live file `name` into a new file of the same name in the
// package, hashing the bytes as they pass, and syncs the copy's data; its
// name is synced with its folder later. Answers the digest of the bytes
// written; a copy cut short is removed.
Result<std::string> copy_and_hash(const shell::HeldFolder& live, const shell::HeldFolder& copies,
                                  const fs::path& name) {
  // The digest comes from the blocks being copied, so a live file that changes afterwards cannot
  // make the stored digest disagree with its copy.
  digest::Sha256Stream hash;
  auto copied = shell::copy_to_new_file(live, name, copies, name, kMaxRegionFileBytes, 0666,
                                        [&hash](std::string_view block) { hash.update(block); });
  if (!copied) return std::unexpected(copied.error().cause);
  return hash.hex_digest();
}

// One live file to back up: its held folder, the package's folder of the
// same name, and the file's name in both.
struct Backup {
  // Both folder pointers are borrowed, live from the caller's DimensionFolders and copies from the
  // deque in create_operations_package; both owners must outlive the copy jobs.
  const shell::HeldFolder* live;
  const shell::HeldFolder* copies;
  std::string name;
  fs::path relative;
  std::string entry;
};

}  // namespace

Result<std::uint64_t> volume_free_space(const fs::path& path) {
  struct statvfs info {};
  if (::statvfs(path.c_str(), &info) != 0) return std::unexpected(std::string(std::strerror(errno)));
  // f_bavail counts the blocks open to unprivileged processes, in units of f_frsize: 1000 blocks
  // of 4096 bytes give 4096000.
  const std::uint64_t blocks = info.f_bavail;
  const std::uint64_t block_size = info.f_frsize;
  if (block_size != 0 && blocks > kMaxBytes / block_size) return kMaxBytes;
  return blocks * block_size;
}

Result<std::uint64_t> affected_region_bytes(const DimensionFolders& folders, const std::vector<std::string>& names) {
  std::uint64_t total = 0;
  for (auto folder_name : kRegionFolders) {
    const shell::HeldFolder* folder = folders.region_folder(folder_name);
    if (!folder) continue;
    for (const auto& name : names) {
      // A name need not exist in each of the folders, so one without a status adds nothing. Links
      // are followed, so a linked file counts with its target's size.
      auto status = shell::entry_status(*folder, name, shell::Links::followed);
      if (!status || !S_ISREG(status->st_mode)) continue;
      total = saturating_add(total, static_cast<std::uint64_t>(status->st_size));
    }
  }
  return total;
}

// 10 MiB affected gives 10 + 10 + 16 = 36 MiB; nothing affected still asks for the 16 MiB margin.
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
  // Written as an empty array when there are none, not as null, which the reader refuses for this
  // key.
  out["protection_override_ids"] = package.protection_override_ids;
  return out;
}

Result<void> write_operations_manifest(const OperationsPackage& package) {
  const fs::path manifest = package.package_root / "manifest.json";
  const fs::path temp(manifest.native() + ".tmp");
  if (auto written = shell::replace_via_temporary(manifest, json::dump_pretty(operations_package_json(package)), temp);
      !written) {
    return std::unexpected(written.error().cause);
  }
  return {};
}

Result<OperationsPackage> create_operations_package(const DimensionFolders& folders, const fs::path& package_parent,
                                                    std::string_view operation_id,
                                                    const std::vector<ChunkCoordinate>& chunks,
                                                    const FreeSpaceQuery& free_space) {
  if (!is_path_safe_id(operation_id)) return std::unexpected("operation id must be path-safe");
  if (!folders.dimension()) return std::unexpected("managed world root does not exist");
  if (chunks.empty()) return std::unexpected("chunk reset selection is empty");
  auto chunk_list = chunk_set(chunks);
  const auto names = region_file_set(chunk_list);
  const fs::path package_folder = package_parent / std::string(operation_id);
  std::error_code ec;
  // symlink_status does not follow a link, so even a dangling one at this name counts as existing
  // and is not written through.
  if (fs::symlink_status(package_folder, ec).type() != fs::file_type::not_found) {
    return std::unexpected("operations package already exists");
  }
  auto affected = affected_region_bytes(folders, names);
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
  auto package_held = shell::HeldFolder::open(package_folder);
  if (!package_held)
    return std::unexpected("could not create operations package: " + system_text(package_held.error()));

  OperationsPackage package{.schema = std::string(kOperationsPackageSchema),
                            .operation_id = std::string(operation_id),
                            .chunks = std::move(chunk_list),
                            .package_root = package_folder};
  // A stop or failure from here on leaves the folder in place, so the same operation id is refused
  // at the next attempt.
  if (stops_at(ChunkOperationPoint::package_folder_created)) return std::unexpected(kInterrupted);

  std::vector<Backup> backups;
  std::deque<shell::HeldFolder> copy_folders;  // stays where it is as it grows
  for (auto folder : kRegionFolders) {
    const shell::HeldFolder* live = folders.region_folder(folder);
    if (!live) continue;
    for (const auto& name : names) {
      if (!shell::is_regular_file_at(*live, name)) continue;
      // The package gets a subfolder at the first file found for it, so a live folder without
      // affected files makes none. Comparing with the last one is enough because the folders are
      // gone through one after another.
      if (copy_folders.empty() || copy_folders.back().path() != package_folder / folder) {
        auto made = package_held->beneath(folder, shell::MissingFolders::make);
        if (!made) return std::unexpected(made.error());
        copy_folders.push_back(std::move(*made));
      }
      const fs::path relative = fs::path(folder) / name;
      backups.push_back({live, &copy_folders.back(), name, relative, relative.generic_string()});
    }
  }
  // The copies overlap their syncs; each is hashed on its way to the disk.
  std::vector<std::string> digests(backups.size());
  // digests has its full size beforehand and job i writes to slot i alone, so the workers need no
  // lock and the results keep the order of backups whichever job ends first.
  auto copied = run_file_jobs(backups.size(), kFileWorkers, [&](std::size_t i) -> Status {
    const Backup& backup = backups[i];
    auto digest = copy_and_hash(*backup.live, *backup.copies, backup.name);
    if (!digest) return fail("could not back up " + backup.relative.string() + ": " + digest.error());
    digests[i] = std::move(*digest);
    if (stops_at(ChunkOperationPoint::backup_written)) return fail(kInterrupted);
    return {};
  });
  if (!copied) return std::unexpected(copied.error());
  // The entry serves as map key before it is moved into files; the other way round the key would
  // be a moved-from text.
  for (std::size_t i = 0; i < backups.size(); ++i) {
    package.sha256[backups[i].entry] = std::move(digests[i]);
    package.files.push_back(std::move(backups[i].entry));
  }
  // The copies' names, their folders and the package folder itself reach
  // the disk before the manifest says the package is whole.
  for (const shell::HeldFolder& copies : copy_folders) {
    if (auto synced = shell::sync_folder(copies); !synced) return std::unexpected(synced.error().cause);
  }
  if (auto synced = shell::sync_folder(*package_held); !synced) return std::unexpected(synced.error().cause);
  // create_directories may have made the parent too, and a folder's name is stored in the folder
  // above it, so the parent's own parent is synced as well. That one is empty for a relative path
  // of a single part, hence the skip.
  for (const fs::path& folder : {package_parent, package_parent.parent_path()}) {
    if (folder.empty() || !fs::is_directory(folder, ec)) continue;
    if (auto synced = shell::sync_folder(folder); !synced) return std::unexpected(synced.error().cause);
  }
  if (auto written = write_operations_manifest(package); !written) return std::unexpected(written.error());
  if (stops_at(ChunkOperationPoint::manifest_written)) return std::unexpected(kInterrupted);
  return package;
}

}  // namespace vrl::pregen
