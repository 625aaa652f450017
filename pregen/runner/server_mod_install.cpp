/*
 * Brings the server's mods folder in line with the operator's selection in two passes. The first
 * copies each selected jar from the instance, or leaves it out when it is parked; the second moves
 * unselected jars aside. The whole selection is checked before the first jar is touched. Work goes
 * through held folders, and a failure partway leaves what was already copied or moved in place.
 */
#include "pregen/runner/server_mod_install.h"

#include <algorithm>
#include <cerrno>
#include <set>
#include <system_error>

#include "platform/path_nul.h"
#include "platform/shell/durable_write.h"
#include "platform/system_text.h"
#include "platform/zip_archive.h"
#include "pregen/runner/runtime_artifact.h"
#include "pregen/runner/server_mod_classification.h"

namespace vrl::pregen {

namespace fs = std::filesystem;

namespace {

bool ends_with_jar(std::string_view name) {
  // Without this guard the subtraction below would wrap around for short names.
  if (name.size() < 4) return false;
  std::string tail(name.substr(name.size() - 4));
  for (char& c : tail) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return tail == ".jar";
}

bool is_companion_jar(std::string_view name) {
  return std::find(kRuntimeArtifactNames.begin(), kRuntimeArtifactNames.end(), name) != kRuntimeArtifactNames.end();
}

// `name` with ".<n>" before its extension: old.jar, old.1.jar, old.2.jar...
std::string numbered(const std::string& name, int number) {
  // Number 0 is the plain name. For lib-1.2.jar the number 1 gives lib-1.2.1.jar, since only the
  // last dot starts the extension.
  if (number == 0) return name;
  const fs::path plain(name);
  return plain.stem().string() + "." + std::to_string(number) + plain.extension().string();
}

// Moves the jar into the removed folder under a free name; a name taken
// there is never replaced.
Status move_aside(const shell::HeldFolder& mods, const std::string& jar, const shell::HeldFolder& removed) {
  for (int number = 0;; ++number) {
    auto moved = shell::rename_entry(mods, jar, removed, numbered(jar, number), shell::TakenName::keep);
    if (moved) return {};
    // The rename itself finds out whether the name is taken, so nothing can claim it between a
    // test and the move. Only EEXIST leads to the next number; another error would come back for
    // each number and ends the loop.
    if (moved.error() != EEXIST) return fail(system_text(moved.error()));
  }
}

}  // namespace

Result<ServerModSync> install_instance_mods(const fs::path& instance_root, const fs::path& server_root,
                                            const std::vector<std::string>& file_names) {
  std::error_code error;
  if (!fs::is_directory(server_root, error)) return fail("server folder does not exist; provision the server first");
  // Folders of ours inside the server folder, made when missing and held
  // from then on; a link planted in their place or above is refused, never
  // followed.
  auto active = shell::hold_folder_beneath(server_root, "mods", shell::MissingFolders::make);
  if (!active) return fail(active.error());
  auto parked = active->beneath(kParkedModsFolder, shell::MissingFolders::make);
  if (!parked) return fail(parked.error());

  // The set drops names given twice, so each jar is copied and counted once.
  const std::set<std::string> selection(file_names.begin(), file_names.end());
  if (selection.empty()) return fail("select at least one mod for the server");
  // The instance is only read.
  auto source = shell::HeldFolder::open(instance_mods_folder(instance_root));
  for (const auto& name : selection) {
    // System calls end a path at its first NUL, so such a name would reach a different file than
    // the one shown.
    if (holds_nul(name)) return fail("unsafe mod file name: " + name + ": " + std::string(kPathHoldsNul));
    if (!is_safe_mod_file_name(name)) return fail("unsafe mod file name: " + name);
    if (!source || !shell::is_regular_file_at(*source, name)) return fail("mod is missing from the instance: " + name);
  }

  ServerModSync sync;
  for (const auto& name : selection) {
    // Parking wins over selecting. A jar that is both parked and active loses its active copy and
    // adds one to removed_active_duplicates and one to preserved_disabled, but nothing to copied.
    if (shell::is_regular_file_at(*parked, name)) {
      if (shell::is_regular_file_at(*active, name)) {
        if (auto removed = shell::remove_entry(*active, name); !removed) {
          return fail("could not remove active duplicate " + name + ": " + system_text(removed.error()));
        }
        ++sync.removed_active_duplicates;
      }
      ++sync.preserved_disabled;
      continue;
    }
    auto copied = shell::replace_with_copy(*active, name, *source, name, name + ".vrl-copy", kMaxArchiveFileBytes);
    if (!copied) return fail("could not copy " + name + ": " + copied.error().cause);
    ++sync.copied;
  }

  // The sweep: every other jar goes aside, the companion mod's jar stays.
  auto names = shell::entry_names(*active);
  if (!names) return fail(system_text(names.error()));
  std::vector<std::string> stale;
  for (const std::string& name : *names) {
    // Skips folders, among them the parked and removed folders that live inside mods.
    if (!shell::is_regular_file_at(*active, name)) continue;
    if (!ends_with_jar(name) || selection.contains(name) || is_companion_jar(name)) continue;
    stale.push_back(name);
  }
  // Returns before the removed folder is made, so it appears only once there is something to put
  // in it.
  if (stale.empty()) return sync;
  auto removed = active->beneath(kRemovedModsFolder, shell::MissingFolders::make);
  for (const auto& jar : stale) {
    // A removed folder that could not be held is reported through the first stale jar, in the same
    // form as a failed move.
    const Status moved = removed ? move_aside(*active, jar, *removed) : Status(fail(removed.error()));
    if (!moved) return fail("could not remove stale server mod " + jar + ": " + moved.error());
    ++sync.removed_stale;
  }
  return sync;
}

}  // namespace vrl::pregen
