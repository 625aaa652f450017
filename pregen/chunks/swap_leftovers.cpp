#include "pregen/chunks/swap_leftovers.h"

#include <sys/stat.h>

#include <optional>
#include <set>
#include <string_view>
#include <system_error>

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
  for (auto suffix : kLeftoverSuffixes) {
    if (!name.ends_with(suffix)) continue;
    const std::string_view live = name.substr(0, name.size() - suffix.size());
    if (parse_region_file_name(live)) return std::string(live);
  }
  return std::nullopt;
}

bool name_taken(const fs::path& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0;
}

// Every package's journal.json beside which a leftover lies.
std::vector<fs::path> journal_swap_leftovers(const fs::path& config_folder, const std::string& profile_id) {
  std::vector<fs::path> journals;
  std::error_code error;
  fs::directory_iterator packages(config_folder / kChunkOperationsFolder / profile_id, error);
  for (fs::directory_iterator end; !error && packages != end; packages.increment(error)) {
    if (!packages->is_directory(error) || packages->is_symlink(error)) continue;
    const fs::path journal = packages->path() / "journal.json";
    const auto siblings = anvil_siblings(journal);
    if (name_taken(siblings.temp) || name_taken(siblings.backup)) journals.push_back(journal);
  }
  return journals;
}

// The world's root and the leftovers of every registered dimension that
// resolves; a dimension that does not is no concern of recovery.
struct WorldLeftovers {
  fs::path world_root;
  std::vector<fs::path> live_files;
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
    auto found = dimension_swap_leftovers(target->dimension_folder);
    if (!found) return fail(found.error());
    out.world_root = target->world_root;
    out.live_files.insert(out.live_files.end(), found->begin(), found->end());
  }
  return out;
}

Status recover_world(const fs::path& config_folder, const std::string& profile_id) {
  for (const fs::path& journal : journal_swap_leftovers(config_folder, profile_id)) {
    if (auto recovered = recover_anvil_file(journal); !recovered) return fail(recovered.error());
  }
  auto leftovers = world_swap_leftovers(config_folder, profile_id);
  if (!leftovers) return fail(leftovers.error());
  if (leftovers->live_files.empty()) return {};
  auto lock = lock_managed_world(leftovers->world_root);
  if (!lock) return fail(lock.error());
  auto profile = load_pregen_document(config_folder, PregenDocumentKind::managed_world, profile_id);
  if (!profile) return fail(profile.error());
  if (!*profile) return {};
  if (auto same = check_managed_world_fingerprint(**profile, leftovers->world_root); !same) return same;
  for (const fs::path& live : leftovers->live_files) {
    if (auto recovered = recover_anvil_file(live); !recovered) return fail(recovered.error());
  }
  return {};
}

}  // namespace

Result<std::vector<fs::path>> dimension_swap_leftovers(const fs::path& dimension_folder) {
  std::set<fs::path> live_files;
  for (auto folder_name : kRegionFolders) {
    const fs::path folder = dimension_folder / folder_name;
    std::error_code error;
    fs::directory_iterator entries(folder, error);
    if (error == std::errc::no_such_file_or_directory) continue;
    for (fs::directory_iterator end; !error && entries != end; entries.increment(error)) {
      if (auto live = region_file_of_leftover(entries->path().filename().string())) live_files.insert(folder / *live);
    }
    if (error) return fail("could not list " + folder.string() + ": " + error.message());
  }
  return std::vector<fs::path>(live_files.begin(), live_files.end());
}

Status recover_dimension_swaps(const fs::path& dimension_folder) {
  auto leftovers = dimension_swap_leftovers(dimension_folder);
  if (!leftovers) return fail(leftovers.error());
  for (const fs::path& live : *leftovers) {
    if (auto recovered = recover_anvil_file(live); !recovered) return fail(recovered.error());
  }
  return {};
}

std::vector<std::string> recover_managed_world_swaps(const fs::path& config_folder) {
  std::vector<std::string> left_as_they_are;
  auto ids = list_pregen_documents(config_folder, PregenDocumentKind::managed_world);
  if (!ids) return {"managed worlds: " + ids.error()};
  for (const std::string& id : *ids) {
    if (auto recovered = recover_world(config_folder, id); !recovered) {
      left_as_they_are.push_back(id + ": " + recovered.error());
    }
  }
  return left_as_they_are;
}

}  // namespace vrl::pregen
