/*
 * Copies the files of an operations package back over the live region, entities and poi files of
 * one dimension. The managed entry point resolves the target, opens and locks the world, compares
 * its identity, holds the dimension's folders and settles interrupted swaps before it reads the
 * manifest and compares the ids recorded there. The package step then checks schema, entry names
 * and checksums for the whole list before it makes folders and starts parallel jobs. Each job
 * reads one backup within a shared byte budget and activates it in a folder that is already held.
 */
#include "pregen/chunks/chunk_restore.h"

#include <set>
#include <string>
#include <vector>
#include <system_error>

#include "platform/bounded_read.h"
#include "pregen/chunks/anvil_activation.h"
#include "pregen/chunks/chunk_coordinate.h"
#include "pregen/chunks/chunk_dimension.h"
#include "pregen/chunks/file_jobs.h"
#include "pregen/chunks/operations_manifest_reader.h"
#include "pregen/chunks/swap_leftovers.h"
#include "pregen/documents/pregen_control_store.h"
#include "pregen/documents/world_identity.h"
#include "pregen/documents/world_session_lock.h"

namespace vrl::pregen {

namespace fs = std::filesystem;

namespace {

// The backup of `entry` over its live file, in the region folder held.
Status restore_file(const shell::HeldFolder& live_folder, const OperationsPackage& package, const std::string& entry,
                    ByteBudget& budget) {
  auto backup = resolve_under_managed_root(package.package_root, entry);
  if (!backup) return fail(backup.error());
  auto place = split_region_entry(entry);
  if (!place) return fail(place.error());
  std::error_code ec;
  const auto size = fs::file_size(*backup, ec);
  // Taken before the read and given back on return, so the bytes stay counted while the file is
  // activated. A size that cannot be read counts as 0, and the read below decides whether that is
  // an error.
  ByteBudget::Share share(budget, ec ? 0 : size);
  auto bytes = read_bounded_file(*backup, kMaxRegionFileBytes);
  if (!bytes) return fail("could not read backup " + backup->string() + ": " + bytes.error().cause);
  if (auto activated = activate_anvil_file(live_folder, std::string(place->name), *bytes); !activated) {
    return fail(activated.error());
  }
  return {};
}

}  // namespace

bool fingerprint_differs(const json::Json& profile, std::string_view world_fingerprint) {
  std::string_view stored;
  if (profile.is_object()) {
    if (auto found = profile.find("fingerprint"); found != profile.end() && found->is_string()) {
      // A view into the profile's own string, valid because `profile` outlives the comparison.
      stored = found->get_ref<const std::string&>();
    }
  }
  return stored != world_fingerprint;
}

Status check_region_file_entry(std::string_view entry) {
  if (auto place = split_region_entry(entry); !place) return fail(place.error());
  return {};
}

Status restore_operations_package(DimensionFolders& folders, const OperationsPackage& package) {
  if (auto checked = check_package_schema(package); !checked) return fail(checked.error());
  for (const auto& entry : package.files) {
    if (auto checked = check_region_file_entry(entry); !checked) return checked;
  }
  if (auto verified = verify_package_checksums(package); !verified) return fail(verified.error());
  // An entry listed twice is restored once: two swaps of one file at the
  // same time would share its candidate and previous names.
  std::vector<std::string> entries;
  std::set<std::string> seen;
  for (const auto& entry : package.files) {
    // insert().second is true for the first sighting, so r.0.0, r.1.0, r.0.0 gives two entries in
    // the package's order.
    if (seen.insert(entry).second) entries.push_back(entry);
  }
  // The region folders the backups go into, made where a live file's folder
  // has gone since, and held from then on.
  std::vector<const shell::HeldFolder*> live_folders;
  // Done on one thread before the jobs start, because make_region_folder changes `folders` without
  // a lock. live_folders[i] belongs to entries[i] and points into `folders`. The split is
  // dereferenced unchecked because every entry passed the same split above.
  for (const auto& entry : entries) {
    auto made = folders.make_region_folder(split_region_entry(entry)->folder);
    if (!made) return fail(made.error());
    live_folders.push_back(*made);
  }
  ByteBudget budget(kFileBytesInFlight);
  // The jobs borrow these locals by reference, which holds because run_file_jobs joins its threads
  // before it returns. A failed job stops new ones, but files already activated stay replaced.
  return run_file_jobs(entries.size(), kFileWorkers,
                       [&](std::size_t i) { return restore_file(*live_folders[i], package, entries[i], budget); });
}

Status restore_managed_dimension_chunks(const fs::path& config_folder, std::string_view profile_id,
                                        std::string_view dimension_id, std::string_view operation_id) {
  auto target = resolve_managed_dimension(config_folder, profile_id, dimension_id);
  if (!target) return fail(target.error());
  // From here on the world is the folder held now: its lock, its identity
  // and every read and write.
  auto world = open_managed_world_root(target->world_root);
  if (!world) return fail(world.error());
  auto lock = lock_managed_world(*world);
  if (!lock) return fail(lock.error());
  if (auto same = check_managed_world_fingerprint(target->profile, *world); !same) return fail(same.error());
  auto folders = hold_dimension_folders(*world, *target);
  if (!folders) return fail(folders.error());
  if (auto recovered = recover_dimension_swaps(*folders); !recovered) return fail(recovered.error());
  // The id becomes part of the package folder's path on the next line, so it is checked first.
  if (!is_path_safe_id(operation_id)) return fail("operation id must be path-safe");
  auto package = read_operations_manifest(operation_package_folder(config_folder, profile_id, operation_id));
  if (!package) return fail(package.error());
  // An identity field the manifest leaves out is not compared; one that is present must match.
  const bool other_profile = package->profile_id && *package->profile_id != profile_id;
  const bool other_dimension = package->dimension_id && *package->dimension_id != dimension_id;
  const bool other_world =
      package->world_fingerprint && fingerprint_differs(target->profile, *package->world_fingerprint);
  if (other_profile || other_dimension || other_world) {
    return fail("operations package identity does not match managed world");
  }
  return restore_operations_package(*folders, *package);
}

}  // namespace vrl::pregen
