#include "app/legacy_migration.h"

#include <cstring>

#include "platform/shell/durable_write.h"

namespace vrl::app {

namespace fs = std::filesystem;

// The older program's state files are settings and documents; anything far
// larger is not one of them.
constexpr std::uint64_t kMaxLegacyFileBytes = std::uint64_t{4} << 30;

Result<MigrationCounts> migrate_legacy_state_dirs(const AppHandle& app) {
  auto config = app.config_folder();
  if (!config) return fail("Could not resolve VRL config directory: " + config.error());
  auto data = app.data_folder();
  if (!data) return fail("Could not resolve VRL data directory: " + data.error());
  auto counts = migrate_legacy_into(*config);
  if (!counts) return counts;
  if (*data == *config) return counts;
  auto more = migrate_legacy_into(*data);
  if (!more) return more;
  *counts += *more;
  return counts;
}

Result<MigrationCounts> migrate_legacy_into(const fs::path& destination) {
  fs::path parent = destination.parent_path();
  if (parent.empty() || parent == destination) {
    return fail("VRL state destination has no parent directory: " + destination.string());
  }
  fs::path legacy = parent / kLegacyApplicationIdentifier;
  std::error_code error;
  if (!fs::is_directory(legacy, error)) return MigrationCounts{};
  // The copy ran to its end once already; later starts leave the folder as
  // the user keeps it.
  fs::path marker = destination / kLegacyMigrationMarker;
  if (fs::exists(fs::symlink_status(marker, error))) return MigrationCounts{};
  MigrationCounts counts;
  if (auto copied = copy_legacy_tree(legacy, destination, counts); !copied) return fail(copied.error());
  auto recorded = shell::write_new_file(marker, "copied from " + legacy.string() + "\n");
  if (!recorded && recorded.error().step != shell::DurableStep::create_new) {
    return fail("Could not record VRL legacy state migration " + marker.string() + ": " + recorded.error().cause);
  }
  return counts;
}

Status copy_legacy_tree(const fs::path& source, const fs::path& destination, MigrationCounts& counts) {
  std::error_code error;
  (void)fs::symlink_status(destination, error);
  if (error) {
    std::error_code create_error;
    fs::create_directories(destination, create_error);
    if (create_error) {
      return fail("Could not create VRL state directory " + destination.string() + ": " + create_error.message());
    }
    ++counts.folders_created;
  }
  fs::directory_iterator entries(source, error);
  if (error) {
    return fail("Could not read legacy VRL state directory " + source.string() + ": " + error.message());
  }
  for (; entries != fs::directory_iterator(); entries.increment(error)) {
    if (error) break;
    const fs::directory_entry& entry = *entries;
    auto kind = entry.symlink_status(error);
    if (error) break;
    fs::path target = destination / entry.path().filename();
    // Links are neither copied nor followed, wherever they point.
    if (fs::is_symlink(kind)) continue;
    std::error_code target_error;
    auto target_kind = fs::symlink_status(target, target_error);
    if (fs::is_directory(kind)) {
      if (!fs::exists(target_kind) || fs::is_directory(target_kind)) {
        if (auto copied = copy_legacy_tree(entry.path(), target, counts); !copied) return copied;
      }
      continue;
    }
    // Only plain files: a pipe or socket left in the folder would block a copy.
    if (!fs::is_regular_file(kind) || fs::exists(target_kind)) continue;
    // A new file of the source's own mode, so private state stays private.
    const auto mode = static_cast<unsigned>(kind.permissions() & fs::perms::mask);
    if (auto copied = shell::copy_to_new_file(entry.path(), target, kMaxLegacyFileBytes, mode); !copied) {
      return fail("Could not migrate legacy VRL state " + entry.path().string() + " to " + target.string() + ": " +
                  copied.error().cause);
    }
    ++counts.files_copied;
  }
  if (error) {
    return fail("Could not inspect legacy VRL state directory " + source.string() + ": " + error.message());
  }
  return {};
}

}  // namespace vrl::app
