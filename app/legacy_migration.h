#pragma once
// An earlier build kept its state in a sibling folder named after its own
// application identifier. At start-up that state is copied forward into the
// current application folder, only adding: nothing is overwritten, moved or
// deleted on either side. A marker file in the current folder records that
// the copy completed, so a file the user deletes later does not come back at
// the next start.
#include <cstdint>
#include <filesystem>
#include <string_view>

#include "app/app_handle.h"
#include "platform/result.h"

namespace vrl::app {

inline constexpr std::string_view kLegacyApplicationIdentifier = "veyra.relief-lab-next";
inline constexpr std::string_view kLegacyMigrationMarker = ".legacy-state-migrated";

struct MigrationCounts {
  std::uint64_t files_copied = 0;
  std::uint64_t folders_created = 0;
  MigrationCounts& operator+=(const MigrationCounts& other) {
    files_copied += other.files_copied;
    folders_created += other.folders_created;
    return *this;
  }
};

Result<MigrationCounts> migrate_legacy_state_dirs(const AppHandle& app);
Result<MigrationCounts> migrate_legacy_into(const std::filesystem::path& destination);
Status copy_legacy_tree(const std::filesystem::path& source, const std::filesystem::path& destination,
                        MigrationCounts& counts);

}  // namespace vrl::app
