/*
 * Lists a server folder once, then its "mods" folder, and sorts what it finds into candidate lists
 * by file name and kind. Only a missing or unreadable server folder is an error; a missing "mods"
 * folder or Java runtime just leaves its list empty.
 */
#include "pregen/documents/server_folder_scan.h"

#include <algorithm>
#include <system_error>

#include "pregen/documents/file_kind.h"

namespace vrl::pregen {

namespace fs = std::filesystem;

namespace {

std::string ascii_lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

}  // namespace

Result<PregenServerFolderScan> inspect_server_folder(const fs::path& server_root,
                                                     const JavaSearchEnvironment& java_environment) {
  std::error_code error;
  if (!fs::is_directory(server_root, error)) return fail("Server folder does not exist: " + server_root.string());
  PregenServerFolderScan scan;
  fs::directory_iterator entries(server_root, error);
  if (error) return fail("Could not read server folder " + server_root.string() + ": " + error.message());
  // A listing that fails partway ends the loop, and the names found so far are kept.
  for (fs::directory_iterator end; entries != end; entries.increment(error)) {
    if (error) break;
    const std::string name = entries->path().filename().string();
    std::error_code kind_error;
    // A folder counts as a world only when it holds level.dat; a folder named "x.jar" is never a
    // jar candidate.
    if (entries->is_directory(kind_error)) {
      if (names_regular_file(entries->path() / "level.dat")) scan.world_candidates.push_back(name);
    } else if (ascii_lower(name).ends_with(".jar")) {
      scan.jar_candidates.push_back(name);
    }
  }
  const fs::path mods = server_root / "mods";
  if (fs::is_directory(mods, error)) {
    fs::directory_iterator mod_entries(mods, error);
    if (!error) {
      for (fs::directory_iterator end; mod_entries != end; mod_entries.increment(error)) {
        if (error) break;
        const std::string name = mod_entries->path().filename().string();
        const std::string lower = ascii_lower(name);
        // Both tests use the lower-case copy, while the list gets the name as spelled on disk.
        if (lower.ends_with(".jar") && lower.find("pregen") != std::string::npos) {
          scan.artifact_candidates.push_back("mods/" + name);
        }
      }
    }
  }
  if (auto java = find_java_runtime(java_environment)) scan.java_candidates.push_back(java->string());
  // Directory order is unspecified, so sorting makes the result repeatable.
  std::sort(scan.world_candidates.begin(), scan.world_candidates.end());
  std::sort(scan.jar_candidates.begin(), scan.jar_candidates.end());
  std::sort(scan.artifact_candidates.begin(), scan.artifact_candidates.end());
  return scan;
}

}  // namespace vrl::pregen
