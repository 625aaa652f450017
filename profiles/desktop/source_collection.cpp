/*
 * Maintains a folder of source archives, JARs under mods and ZIPs under datapacks, that can itself
 * be the current profile. If it already is, stage_source_collection adds the new archive in place;
 * otherwise it fills a sibling staging folder with the selected sources and the new archive, then
 * swaps that in. clear_source_collection moves the collection to the same staging name and deletes
 * it there. Both hold one lock within the process because they share that name;
 * stage_source_archive takes no lock itself.
 */
#include "profiles/desktop/source_collection.h"

#include <algorithm>
#include <mutex>

#include "platform/shell/durable_write.h"
#include "platform/shell/folder_swap.h"
#include "platform/utf8.h"
#include "platform/zip_archive.h"
#include "profiles/profile_scan.h"
#include "worldgen_core/sources/profile_folders.h"

namespace vrl::profiles {

namespace fs = std::filesystem;

namespace {

// The mutex is not recursive, so code that holds it must not call stage_source_collection or
// clear_source_collection.
std::mutex& collection_lock() {
  static std::mutex lock;
  return lock;
}

// Leaves out the empty part that a trailing slash produces, so "a/b/" and "a/b" compare equal.
std::vector<fs::path> components(const fs::path& path) {
  std::vector<fs::path> parts;
  for (const auto& part : path) {
    if (!part.empty()) parts.push_back(part);
  }
  return parts;
}

// A missing path also sets the error code, so false means absent as well as unreadable.
bool metadata_readable(const fs::path& path) {
  std::error_code error;
  (void)fs::status(path, error);
  return !error;
}

// Where a fresh collection is built, and where the old one goes once swapped.
fs::path staging_folder(const fs::path& root) {
  // Extends the name instead of adding a child: /data/set becomes /data/set.staging, in the same
  // parent folder, so the two can change places by renaming.
  fs::path staging = root;
  staging += ".staging";
  return staging;
}

// A folder that does not exist counts as removed, so callers need not check first.
Status remove_folder(const fs::path& folder, std::string_view prefix) {
  std::error_code error;
  fs::remove_all(folder, error);
  if (error) return fail(std::string(prefix) + error.message());
  return {};
}

// The selected sources of the current profile, copied into `into`.
Status copy_profile_sources(const fs::path& into, const fs::path& current, std::string_view current_text,
                            const std::vector<std::string>& selected_keys) {
  auto summary = build_source_profile_summary(current_text);
  if (!summary) return fail(summary.error());
  std::error_code error;
  // For a profile that is a single file, the sources' relative paths start from the folder holding
  // it.
  fs::path base = fs::is_directory(current, error) ? current : current.parent_path();
  for (const auto& source : summary->preview_sources) {
    // An empty selection means every source, not none.
    bool selected = selected_keys.empty() ||
                    std::find(selected_keys.begin(), selected_keys.end(), source.key) != selected_keys.end();
    if (!selected) continue;
    if (auto staged = stage_source_archive(into, base / source.relative_path); !staged) return staged;
  }
  return {};
}

Result<fs::path> build_fresh_collection(const fs::path& root, const std::optional<std::string>& current_text,
                                        const std::optional<fs::path>& current,
                                        const std::vector<std::string>& selected_keys, const fs::path& added) {
  const fs::path staging = staging_folder(root);
  // A staging folder left behind by an earlier run that stopped halfway.
  if (auto cleared = remove_folder(staging, "reset source collection: "); !cleared) return fail(cleared.error());
  std::error_code error;
  fs::create_directories(staging, error);
  if (error) return fail("create source collection: " + error.message());

  auto filled = [&]() -> Status {
    // A current profile that no longer exists is skipped, and the new collection then holds just
    // the added archive. current is only ever set from current_text, so the text is present here.
    if (current && metadata_readable(*current)) {
      if (auto copied = copy_profile_sources(staging, *current, *current_text, selected_keys); !copied) return copied;
    }
    // Added last, so it wins over a source of the same name and type copied from the profile.
    return stage_source_archive(staging, added);
  }();
  if (!filled) {
    // The result is ignored on purpose, so the caller gets the error that stopped the filling and
    // not one from the cleanup.
    remove_folder(staging, "");
    return fail(filled.error());
  }
  if (auto swapped = shell::swap_in_folder(staging, root); !swapped) {
    remove_folder(staging, "");
    return fail("reset source collection: " + swapped.error());
  }
  // The old collection, now under the staging name. A copy that cannot be
  // deleted now is deleted by the next staging.
  remove_folder(staging, "");
  return root;
}

}  // namespace

// Resolves links and relative parts when both paths exist. If either cannot be resolved, for
// instance a copy target not yet written, the paths are compared as they are spelled.
bool same_path(const fs::path& a, const fs::path& b) {
  std::error_code error_a, error_b;
  fs::path canonical_a = fs::canonical(a, error_a);
  fs::path canonical_b = fs::canonical(b, error_b);
  if (!error_a && !error_b) return components(canonical_a) == components(canonical_b);
  return components(a) == components(b);
}

Status stage_source_archive(const fs::path& root, const fs::path& archive) {
  const std::string shown = wg::path_display_text(archive);
  // extension() includes the dot, which is cut off here. A file named just ".jar" has no extension
  // and is refused below.
  const std::string extension = archive.has_extension() ? archive.extension().native().substr(1) : std::string();
  std::string lowered = extension;
  std::transform(lowered.begin(), lowered.end(), lowered.begin(),
                 [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
  std::string_view subfolder;
  if (is_valid_utf8(extension) && lowered == "jar") subfolder = "mods";
  if (is_valid_utf8(extension) && lowered == "zip") subfolder = "datapacks";
  if (subfolder.empty()) return fail("Source archive must be a .jar or .zip: " + shown);
  if (!archive.has_filename() || archive.filename() == "." || archive.filename() == "..") {
    return fail("Source archive has no file name: " + shown);
  }
  const fs::path folder = root / subfolder;
  std::error_code error;
  fs::create_directories(folder, error);
  if (error) return fail("create source collection directory: " + error.message());
  const fs::path target = folder / archive.filename();
  // The archive already lies in its place in the collection, so there is nothing to copy.
  if (same_path(archive, target)) return {};

  // For a.jar this is .a.jar.partial in the same folder, a name that does not end in .jar or .zip
  // and so does not look like a source archive.
  const fs::path partial = folder / ("." + archive.filename().native() + ".partial");
  if (auto copied = shell::replace_with_copy(target, archive, partial, kMaxArchiveFileBytes); !copied) {
    return fail("copy source archive " + shown + ": " + copied.error().cause);
  }
  return {};
}

Result<fs::path> stage_source_collection(const fs::path& root, const std::optional<std::string>& current_profile_path,
                                         const std::vector<std::string>& selected_keys, const fs::path& added_archive) {
  std::lock_guard lock(collection_lock());
  std::optional<fs::path> current;
  if (current_profile_path) current = wg::resolve_existing_path(*current_profile_path);
  // When the current profile is the collection itself, its content stays and selected_keys has no
  // effect.
  if (!current || !same_path(*current, root)) {
    return build_fresh_collection(root, current_profile_path, current, selected_keys, added_archive);
  }
  if (auto staged = stage_source_archive(root, added_archive); !staged) return fail(staged.error());
  return root;
}

Status clear_source_collection(const fs::path& root) {
  std::lock_guard lock(collection_lock());
  // A collection that does not exist is already clear.
  if (!metadata_readable(root)) return {};
  // Moved aside first, so a deletion that stops halfway never leaves a
  // half-emptied collection in place.
  const fs::path staging = staging_folder(root);
  // The staging name must be free first, since a folder cannot be renamed over one that still has
  // content.
  if (auto cleared = remove_folder(staging, "clear source collection: "); !cleared) return cleared;
  std::error_code error;
  fs::rename(root, staging, error);
  if (error) return fail("clear source collection: " + error.message());
  return remove_folder(staging, "clear source collection: ");
}

}  // namespace vrl::profiles
