#include "pregen/runner/server_mod_install.h"

#include <fcntl.h>
#include <stdio.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>
#include <system_error>

#include "platform/shell/durable_write.h"
#include "platform/shell/real_folder.h"
#include "platform/zip_archive.h"
#include "pregen/runner/runtime_artifact.h"
#include "pregen/runner/server_mod_classification.h"

namespace vrl::pregen {

namespace fs = std::filesystem;

namespace {

bool is_existing_file(const fs::path& path) {
  std::error_code error;
  return fs::is_regular_file(path, error);
}

bool ends_with_jar(std::string_view name) {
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

// A folder of ours inside the server folder, made when missing; a link
// planted in its place or above it is refused, never followed.
Status make_real_folder(const fs::path& server_root, const fs::path& relative) {
  auto made = shell::real_folder_beneath(server_root, relative, shell::MissingFolders::make);
  if (!made) return fail(made.error());
  return {};
}

// `name` with ".<n>" before its extension: old.jar, old.1.jar, old.2.jar...
fs::path numbered(const fs::path& folder, const std::string& name, int number) {
  if (number == 0) return folder / name;
  const fs::path plain(name);
  return folder / (plain.stem().string() + "." + std::to_string(number) + plain.extension().string());
}

// Moves the jar into the removed folder under a free name; a name taken
// there is never replaced.
Status move_aside(const fs::path& jar, const fs::path& removed_folder) {
  const std::string name = jar.filename().string();
  for (int number = 0;; ++number) {
    const fs::path target = numbered(removed_folder, name, number);
    if (::renameat2(AT_FDCWD, jar.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) return {};
    if (errno != EEXIST) return fail(std::strerror(errno));
  }
}

}  // namespace

Result<ServerModSync> install_instance_mods(const fs::path& instance_root, const fs::path& server_root,
                                            const std::vector<std::string>& file_names) {
  const fs::path source = instance_mods_folder(instance_root);
  std::error_code error;
  if (!fs::is_directory(server_root, error)) return fail("server folder does not exist; provision the server first");
  const fs::path active = server_root / "mods";
  const fs::path parked = active / kParkedModsFolder;
  if (auto made = make_real_folder(server_root, "mods"); !made) return fail(made.error());
  if (auto made = make_real_folder(server_root, fs::path("mods") / kParkedModsFolder); !made) {
    return fail(made.error());
  }

  const std::set<std::string> selection(file_names.begin(), file_names.end());
  if (selection.empty()) return fail("select at least one mod for the server");
  for (const auto& name : selection) {
    if (!is_safe_mod_file_name(name)) return fail("unsafe mod file name: " + name);
    if (!is_existing_file(source / name)) return fail("mod is missing from the instance: " + name);
  }

  ServerModSync sync;
  for (const auto& name : selection) {
    if (is_existing_file(parked / name)) {
      if (is_existing_file(active / name)) {
        if (!fs::remove(active / name, error)) {
          return fail("could not remove active duplicate " + name + ": " + error.message());
        }
        ++sync.removed_active_duplicates;
      }
      ++sync.preserved_disabled;
      continue;
    }
    auto copied =
        shell::replace_with_copy(active / name, source / name, active / (name + ".vrl-copy"), kMaxArchiveFileBytes);
    if (!copied) return fail("could not copy " + name + ": " + copied.error().cause);
    ++sync.copied;
  }

  // The sweep: every other jar goes aside, the companion mod's jar stays.
  std::vector<fs::path> stale;
  fs::directory_iterator entries(active, error);
  if (error) return fail(error.message());
  for (; entries != fs::directory_iterator(); entries.increment(error)) {
    if (error) break;
    const std::string name = entries->path().filename().string();
    std::error_code kind_error;
    if (!entries->is_regular_file(kind_error)) continue;
    if (!ends_with_jar(name) || selection.contains(name) || is_companion_jar(name)) continue;
    stale.push_back(entries->path());
  }
  if (stale.empty()) return sync;
  const fs::path removed = active / kRemovedModsFolder;
  for (const auto& jar : stale) {
    auto made = make_real_folder(server_root, fs::path("mods") / kRemovedModsFolder);
    auto moved = made ? move_aside(jar, removed) : made;
    if (!moved) return fail("could not remove stale server mod " + jar.filename().string() + ": " + moved.error());
    ++sync.removed_stale;
  }
  return sync;
}

}  // namespace vrl::pregen
