/*
 * Walks down from the root through a HeldFolder to check the way, then returns the joined path;
 * the root's hold ends with the call, so the result is only a name.
 */
#include "platform/shell/real_folder.h"

#include "platform/system_text.h"

namespace vrl::shell {

namespace fs = std::filesystem;

std::expected<fs::path, std::string> real_folder_beneath(const fs::path& root, const fs::path& relative,
                                                         MissingFolders missing) {
  auto held = HeldFolder::open(root);
  // Opening fails with an error code that needs wording; the walks below already fail with text.
  if (!held) return std::unexpected(system_text(held.error()));
  if (missing == MissingFolders::make) {
    if (auto made = held->beneath(relative, missing); !made) return std::unexpected(made.error());
  } else if (auto found = held->beneath_if_present(relative); !found) {
    return std::unexpected(found.error());
  }
  return root / relative;
}

}  // namespace vrl::shell
