/*
 * Resets chunks by zeroing their location and timestamp entries in the region files, so that the
 * game finds no chunk there. The entry point checks protection, locks and identifies the world,
 * clears leftovers of earlier swaps, measures disk space and writes a package of backups with its
 * manifest, and only then changes live files. The files are then rewritten by parallel jobs that
 * share the grouped chunks and a byte budget, each swapped in whole and read back. A journal in
 * the package folder records which files are done, from before the first change to the end.
 */
#include "pregen/chunks/chunk_reset.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <utility>

#include "platform/bounded_read.h"
#include "platform/system_text.h"
#include "pregen/chunks/anvil_activation.h"
#include "pregen/chunks/chunk_dimension.h"
#include "pregen/chunks/chunk_operation_points.h"
#include "pregen/chunks/chunk_protection.h"
#include "pregen/chunks/file_jobs.h"
#include "pregen/chunks/level_dat_seed.h"
#include "pregen/chunks/operations_manifest_reader.h"
#include "pregen/chunks/reset_journal.h"
#include "pregen/chunks/swap_leftovers.h"
#include "pregen/documents/world_identity.h"
#include "pregen/documents/world_session_lock.h"

namespace vrl::pregen {

namespace fs = std::filesystem;

namespace {

using RegionChunks = std::map<std::pair<std::int32_t, std::int32_t>, std::vector<ChunkCoordinate>>;

// Chunks keep their order within a region, and duplicates stay, which is harmless because clearing
// an entry twice changes nothing.
RegionChunks chunks_by_region(const std::vector<ChunkCoordinate>& chunks) {
  RegionChunks out;
  for (auto chunk : chunks) {
    const auto region = region_of(chunk);
    out[{region.x, region.z}].push_back(chunk);
  }
  return out;
}

// The empty list is static so that a reference to it can be returned for a region without chunks.
const std::vector<ChunkCoordinate>& chunks_of(const RegionChunks& regions, RegionCoordinate region) {
  static const std::vector<ChunkCoordinate> none;
  auto found = regions.find({region.x, region.z});
  return found == regions.end() ? none : found->second;
}

bool entries_cleared(std::string_view header, const std::vector<ChunkCoordinate>& chunks) {
  // The largest byte read below is 4096 + 4092 + 3 = 8191, so a full header of 8192 bytes keeps
  // each index in range.
  if (header.size() < kRegionHeaderBytes) return false;
  for (auto chunk : chunks) {
    for (std::size_t offset : {location_entry_offset(chunk), timestamp_entry_offset(chunk)}) {
      for (std::size_t i = 0; i < kRegionEntryBytes; ++i) {
        if (header[offset + i] != '\0') return false;
      }
    }
  }
  return true;
}

// Reads the whole region file, clears the entries in memory, swaps the new bytes in and checks the
// header on disk. It runs on several workers at once, so `regions` must not change meanwhile.
Status reset_file(const DimensionFolders& folders, const std::string& entry, const RegionChunks& regions,
                  ByteBudget& budget) {
  auto place = split_region_entry(entry);
  if (!place) return fail(place.error());
  const fs::path live = folders.path() / place->folder / place->name;
  const fs::path name(place->name);
  const shell::HeldFolder* folder = folders.region_folder(place->folder);
  if (!folder) return fail("could not read " + live.string() + ": " + system_text(ENOENT));
  auto file = shell::open_bounded_entry(*folder, name, kMaxRegionFileBytes);
  if (!file) return fail("could not read " + live.string() + ": " + file.error().cause);
  // Claimed from the budget shared by the jobs before the file is read into memory, and declared
  // ahead of `bytes` so that it outlives the buffer.
  ByteBudget::Share share(budget, file->size());
  auto bytes = file->read_rest();
  if (!bytes) return fail("could not read " + live.string() + ": " + bytes.error().cause);
  // Also what keeps the memset below inside the buffer.
  if (bytes->size() < kRegionHeaderBytes) return fail("invalid Anvil header: " + live.string());
  auto region = parse_region_file_name(place->name);
  if (!region) return fail(region.error());
  const auto& chunks = chunks_of(regions, *region);
  for (auto chunk : chunks) {
    // Eight bytes change per chunk: for chunk (1, 2) those at 260 to 263 and at 4356 to 4359. The
    // chunk's data stays in its sectors, no longer referred to by the header.
    for (std::size_t offset : {location_entry_offset(chunk), timestamp_entry_offset(chunk)}) {
      std::memset(bytes->data() + offset, 0, kRegionEntryBytes);
    }
  }
  if (auto activated = activate_anvil_file(*folder, name, *bytes); !activated) return fail(activated.error());
  // Clearing alone would keep the allocation; the check that follows needs only the header, so the
  // memory is given back first.
  bytes->clear();
  bytes->shrink_to_fit();

  // Opened again by name, so the check sees the file that is now live and not the handle or buffer
  // used to build it.
  auto again = shell::open_bounded_entry(*folder, name, kMaxRegionFileBytes);
  if (!again) return fail(again.error().message());
  auto header = again->read_up_to(kRegionHeaderBytes);
  if (!header) return fail(header.error().message());
  auto region_again = parse_region_file_name(place->name);
  if (!region_again) return fail(region_again.error());
  if (!entries_cleared(*header, chunks_of(regions, *region_again))) {
    return fail("post-reset verification failed: " + live.string());
  }
  // The live file is already replaced and verified here, yet the job reports failure, as if the
  // process had died before the journal could name the file.
  if (stops_at(ChunkOperationPoint::file_reset)) return fail(kInterrupted);
  return {};
}

Status journal(const shell::HeldFolder& package_folder, const OperationsPackage& package, ResetJournalState state,
               const std::vector<std::string>& files) {
  // The journal is written before the stop is asked for, so an interrupted run leaves this state
  // behind.
  if (auto written = write_reset_journal(package_folder, package.operation_id, state, files); !written) {
    return fail(written.error());
  }
  if (stops_at(ChunkOperationPoint::journal_written)) return fail(kInterrupted);
  return {};
}

// Beside each live file the reset writes a candidate and, on a file system
// without hard links, a previous copy. Every affected file is counted twice,
// with the package's margin, so a nearly full disk refuses the reset before
// anything is written, as the package check does for the backups.
Status check_world_space(const DimensionFolders& folders, const std::vector<ChunkCoordinate>& chunks,
                         const FreeSpaceQuery& free_space) {
  // Measures the affected files in the region folders of the dimension, not the backups, which may
  // be on another disk.
  auto affected = affected_region_bytes(folders, region_file_set(chunk_set(chunks)));
  if (!affected) return fail(affected.error());
  const std::uint64_t needed = package_space_needed(*affected);
  auto available = free_space(folders.path());
  if (!available) return fail("could not determine world disk capacity: " + available.error());
  // Exactly the needed amount is enough.
  if (*available < needed) {
    return fail("insufficient disk space for chunk reset in " + folders.path().string() + ": need " +
                std::to_string(needed) + ", available " + std::to_string(*available));
  }
  return {};
}

}  // namespace

// The package is checked before the first journal entry, so one with a wrong schema or a damaged
// backup changes neither the journal nor the world.
Status apply_chunk_reset(const DimensionFolders& folders, const OperationsPackage& package) {
  if (auto checked = check_package_schema(package); !checked) return fail(checked.error());
  if (auto verified = verify_package_checksums(package); !verified) return fail(verified.error());
  auto package_folder = shell::HeldFolder::open(package.package_root);
  if (!package_folder) return fail(system_text(package_folder.error()));
  // Written with an empty list before a live file is touched, so a reset that stops early can be
  // told from one that never began.
  if (auto started = journal(*package_folder, package, ResetJournalState::resetting, {}); !started) return started;

  const RegionChunks regions = chunks_by_region(package.chunks);
  ByteBudget budget(kFileBytesInFlight);
  std::size_t journalled = 0;
  // The first callback resets one file by its index; the second receives the done flags and brings
  // the journal up to date.
  auto reset = run_file_jobs(
      package.files.size(), kFileWorkers,
      [&](std::size_t i) { return reset_file(folders, package.files[i], regions, budget); },
      [&](const std::vector<bool>& done) -> Status {
        std::vector<std::string> completed;
        // The list follows the order of the package, not the order of finishing: flags of true,
        // false, true name the first and third files.
        for (std::size_t i = 0; i < done.size(); ++i) {
          if (done[i]) completed.push_back(package.files[i]);
        }
        // Comparing counts is enough as long as a done flag is never taken back; it saves a
        // rewrite of the journal when nothing new has finished.
        if (completed.size() == journalled) return {};
        journalled = completed.size();
        return journal(*package_folder, package, ResetJournalState::resetting, completed);
      });
  // On failure the journal keeps the resetting state with the files last recorded, and completed
  // is written only after all jobs have succeeded.
  if (!reset) return reset;
  return journal(*package_folder, package, ResetJournalState::completed, package.files);
}

Result<OperationsPackage> reset_managed_dimension_chunks(const fs::path& config_folder, std::string_view profile_id,
                                                         std::string_view dimension_id, std::string_view operation_id,
                                                         const std::vector<ChunkCoordinate>& chunks,
                                                         const std::vector<std::string>& override_ids,
                                                         const FreeSpaceQuery& free_space) {
  auto target = resolve_managed_dimension(config_folder, profile_id, dimension_id);
  if (!target) return fail(target.error());
  // Needs only the profile, so a protected zone refuses the request before the world is opened or
  // locked.
  if (auto allowed = check_protection_zones(target->profile, dimension_id, chunks, override_ids); !allowed) {
    return fail(allowed.error());
  }
  // From here on the world is the folder held now: its lock, its identity
  // and every read and write.
  auto world = open_managed_world_root(target->world_root);
  if (!world) return fail(world.error());
  // The lock comes before the identity check and the reads that follow, and its result is held in
  // a local up to the return.
  auto lock = lock_managed_world(*world);
  if (!lock) return fail(lock.error());
  if (auto same = check_managed_world_fingerprint(target->profile, *world); !same) return fail(same.error());
  auto folders = hold_dimension_folders(*world, *target);
  if (!folders) return fail(folders.error());
  // Must come before the backups, so that they are taken from the region files as recovery leaves
  // them.
  if (auto recovered = recover_dimension_swaps(*folders); !recovered) return fail(recovered.error());
  // Asks for room beside the live files; the package creation below receives the same query for
  // its own folder.
  if (auto room = check_world_space(*folders, chunks, free_space); !room) return fail(room.error());
  auto package = create_operations_package(*folders, config_folder / kChunkOperationsFolder / std::string(profile_id),
                                           operation_id, chunks, free_space);
  if (!package) return fail(package.error());
  package->profile_id = std::string(profile_id);
  package->dimension_id = std::string(dimension_id);
  // Taken from the held world folder and stored in the package, together with the ids and
  // overrides, before the manifest is written from it.
  auto fingerprint = level_dat_fingerprint(*world);
  if (!fingerprint) return fail(fingerprint.error());
  package->world_fingerprint = std::move(*fingerprint);
  package->protection_override_ids = override_ids;
  // The manifest has to be on disk before the reset starts, since from then on the backups it
  // describes are the way back to the old chunks.
  if (auto written = write_operations_manifest(*package); !written) return fail(written.error());
  // Stopping here leaves a full package and an untouched world.
  if (stops_at(ChunkOperationPoint::manifest_written)) return fail(kInterrupted);
  if (auto applied = apply_chunk_reset(*folders, *package); !applied) return fail(applied.error());
  return package;
}

}  // namespace vrl::pregen
