/*
 * Finds the candidates and previous copies that interrupted swaps left beside region files and
 * journals, and has recover_anvil_file settle them. For a listed profile, recover_world first
 * treats the journals without the session lock, then looks for leftovers in the world by reading
 * alone, and takes the lock just when there are some. Under the lock it loads the profile again,
 * checks the fingerprint and recovers dimension by dimension. The first failure ends the work on
 * that profile but not on the next.
 */
#include "pregen/chunks/swap_leftovers.h"

#include <optional>
#include <set>
#include <string_view>
#include <system_error>
#include <utility>

#include "platform/system_text.h"
#include "pregen/chunks/anvil_activation.h"
#include "pregen/chunks/chunk_coordinate.h"
#include "pregen/chunks/chunk_dimension.h"
#include "pregen/documents/pregen_control_store.h"
#include "pregen/documents/world_identity.h"
#include "pregen/documents/world_session_lock.h"

namespace vrl::pregen {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kLeftoverSuffixes[] = {".veyra-candidate", ".veyra-previous"};

// "r.1.-2.mca" for "r.1.-2.mca.veyra-previous"; none for any other name.
std::optional<std::string> region_file_of_leftover(std::string_view name) {
  // What stands before the suffix must itself be a region file name, so "notes.veyra-previous" is
  // left alone.
  for (auto suffix : kLeftoverSuffixes) {
    if (!name.ends_with(suffix)) continue;
    const std::string_view live = name.substr(0, name.size() - suffix.size());
    if (parse_region_file_name(live)) return std::string(live);
  }
  return std::nullopt;
}

// A live file beside which a leftover lies, in its held folder.
struct Leftover {
  const shell::HeldFolder* folder;
  std::string live;
  // Ordering by shown path makes the set merge duplicates: r.0.0.mca.veyra-candidate and
  // r.0.0.mca.veyra-previous in one folder both give r.0.0.mca, which is then recovered once.
  bool operator<(const Leftover& other) const { return folder->shown(live) < other.folder->shown(other.live); }
};

// The entries point into folders, which must outlive the result.
Result<std::set<Leftover>> leftovers_in(const DimensionFolders& folders) {
  std::set<Leftover> found;
  for (auto folder_name : kRegionFolders) {
    const shell::HeldFolder* folder = folders.region_folder(folder_name);
    if (!folder) continue;
    auto names = shell::entry_names(*folder);
    if (!names) return fail("could not list " + folder->path().string() + ": " + system_text(names.error()));
    for (const std::string& name : *names) {
      if (auto live = region_file_of_leftover(name)) found.insert({folder, std::move(*live)});
    }
  }
  return found;
}

// Every package's journal.json beside which a leftover lies, with the
// package's folder held.
std::vector<shell::HeldFolder> journal_swap_leftovers(const fs::path& config_folder, const std::string& profile_id) {
  std::vector<shell::HeldFolder> packages_with_leftovers;
  const auto siblings = anvil_siblings("journal.json");
  std::error_code error;
  fs::directory_iterator packages(config_folder / kChunkOperationsFolder / profile_id, error);
  // A profile without a package folder sets error at once and gives an empty list; entries that
  // are links or cannot be opened are passed over.
  for (fs::directory_iterator end; !error && packages != end; packages.increment(error)) {
    if (!packages->is_directory(error) || packages->is_symlink(error)) continue;
    auto package = shell::HeldFolder::open(packages->path());
    if (!package) continue;
    if (shell::entry_status(*package, siblings.temp) || shell::entry_status(*package, siblings.backup)) {
      packages_with_leftovers.push_back(std::move(*package));
    }
  }
  return packages_with_leftovers;
}

// The world's root and every registered dimension that resolves and has
// leftovers, held, each dimension below that one root; a dimension that
// does not resolve is no concern of recovery.
struct WorldLeftovers {
  std::optional<shell::HeldFolder> world;
  std::vector<DimensionFolders> dimensions;
};

Result<WorldLeftovers> world_swap_leftovers(const fs::path& config_folder, const std::string& profile_id) {
  auto loaded = load_pregen_document(config_folder, PregenDocumentKind::managed_world, profile_id);
  if (!loaded) return fail(loaded.error());
  WorldLeftovers out;
  if (!*loaded) return out;
  const json::Json& profile = **loaded;
  auto dimensions = profile.find("dimensions");
  if (dimensions == profile.end() || !dimensions->is_array()) return out;
  for (const auto& entry : *dimensions) {
    if (!entry.is_object()) continue;
    auto id = entry.find("dimensionId");
    if (id == entry.end() || !id->is_string()) continue;
    auto target = resolve_managed_dimension(config_folder, profile_id, id->get_ref<const std::string&>());
    if (!target) continue;
    // Opened once, from the first dimension that resolves, so the later ones are held below the
    // same root.
    if (!out.world) {
      auto world = open_managed_world_root(target->world_root);
      if (!world) return fail(world.error());
      out.world = std::move(*world);
    }
    auto folders = hold_dimension_folders(*out.world, *target);
    if (!folders) return fail(folders.error());
    auto found = leftovers_in(*folders);
    if (!found) return fail(found.error());
    // Only dimensions with leftovers are kept, so a non-empty list means there is work and that
    // world is set; recover_world dereferences world on that ground.
    if (found->empty()) continue;
    out.dimensions.push_back(std::move(*folders));
  }
  return out;
}

std::optional<SwapRecoveryFailure> recover_world(const fs::path& config_folder, const std::string& profile_id) {
  const auto left = [&](std::string cause) {
    return SwapRecoveryFailure{SwapRecoveryFault::left_as_they_are, profile_id, std::move(cause)};
  };
  for (const shell::HeldFolder& package : journal_swap_leftovers(config_folder, profile_id)) {
    // A journal that cannot be recovered ends the work on this profile, its region files included.
    if (auto recovered = recover_anvil_file(package, "journal.json"); !recovered) return left(recovered.error());
  }
  auto leftovers = world_swap_leftovers(config_folder, profile_id);
  if (!leftovers) return SwapRecoveryFailure{SwapRecoveryFault::could_not_look, profile_id, leftovers.error()};
  if (leftovers->dimensions.empty()) return std::nullopt;
  // The lock stays with this variable until the function returns, so the checks and swaps below
  // run under it.
  auto lock = lock_managed_world(*leftovers->world);
  if (!lock) return left(lock.error());
  // Loaded again because the profile may have changed or gone between the first look and the lock;
  // a world no longer registered has nothing to recover.
  auto profile = load_pregen_document(config_folder, PregenDocumentKind::managed_world, profile_id);
  if (!profile) return left(profile.error());
  if (!*profile) return std::nullopt;
  if (auto same = check_managed_world_fingerprint(**profile, *leftovers->world); !same) return left(same.error());
  for (const DimensionFolders& folders : leftovers->dimensions) {
    // Lists the folders afresh, so it acts on what lies there under the lock, not on the earlier
    // finding.
    if (auto recovered = recover_dimension_swaps(folders); !recovered) return left(recovered.error());
  }
  return std::nullopt;
}

}  // namespace

Result<std::vector<fs::path>> dimension_swap_leftovers(const DimensionFolders& folders) {
  auto found = leftovers_in(folders);
  if (!found) return fail(found.error());
  std::vector<fs::path> live_files;
  for (const Leftover& leftover : *found) live_files.push_back(leftover.folder->shown(leftover.live));
  return live_files;
}

// Stops at the first failure; files recovered before it stay so, and a later call lists the
// folders anew. The session lock is the caller's to take, as recover_world does.
Status recover_dimension_swaps(const DimensionFolders& folders) {
  auto found = leftovers_in(folders);
  if (!found) return fail(found.error());
  for (const Leftover& leftover : *found) {
    if (auto recovered = recover_anvil_file(*leftover.folder, leftover.live); !recovered) {
      return fail(recovered.error());
    }
  }
  return {};
}

std::vector<SwapRecoveryFailure> recover_managed_world_swaps(const fs::path& config_folder) {
  auto ids = list_pregen_documents(config_folder, PregenDocumentKind::managed_world);
  // A failed listing gives a single failure with an empty profile id, as no profile can be named.
  if (!ids) return {{SwapRecoveryFault::could_not_list, "", ids.error()}};
  std::vector<SwapRecoveryFailure> failures;
  for (const std::string& id : *ids) {
    if (auto failed = recover_world(config_folder, id)) failures.push_back(std::move(*failed));
  }
  return failures;
}

}  // namespace vrl::pregen
