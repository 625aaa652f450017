/*
 * Replaces a file inside a held folder, addressing it by name within that folder. Recovery puts
 * back a lone previous copy and then deletes leftover siblings; activation always recovers first,
 * so the swap starts with both sibling names free. Failures come back as text.
 */
#include "pregen/chunks/anvil_activation.h"

#include <cerrno>
#include <string>

#include "platform/system_text.h"
#include "pregen/documents/passing_backup.h"

namespace vrl::pregen {

namespace fs = std::filesystem;

namespace {

std::string activation_message(const shell::DurableError& error) {
  switch (error.step) {
    case shell::DurableStep::backup:
      return "could not stage old Anvil file: " + error.cause;
    case shell::DurableStep::replace:
    case shell::DurableStep::refuse_link:
      return "could not activate Anvil file: " + error.cause;
    case shell::DurableStep::create_temp:
    case shell::DurableStep::write_temp:
    case shell::DurableStep::remove_backup:
    case shell::DurableStep::create_new:
    case shell::DurableStep::write_new:
      return error.cause;
  }
  return error.cause;
}

// Removes the name only: a link planted there is deleted, never followed.
Result<void> remove_leftover(const shell::HeldFolder& folder, const fs::path& leftover) {
  // A name that is already gone counts as removed, so recovery can be repeated without harm.
  if (auto removed = shell::remove_entry(folder, leftover); !removed && removed.error() != ENOENT) {
    return std::unexpected("could not remove " + folder.shown(leftover).string() + ": " + system_text(removed.error()));
  }
  return {};
}

}  // namespace

shell::DurableSiblings anvil_siblings(const fs::path& target) {
  fs::path candidate = target;
  fs::path previous = target;
  candidate.replace_extension("mca.veyra-candidate");
  previous.replace_extension("mca.veyra-previous");
  return {std::move(candidate), std::move(previous)};
}

Result<void> recover_anvil_file(const shell::HeldFolder& folder, const fs::path& name) {
  const auto siblings = anvil_siblings(name);
  // A failure here returns before anything is deleted, since the previous copy may be the only old
  // content left.
  if (auto restored = restore_lone_backup(folder, name, siblings.backup); !restored) {
    return std::unexpected(activation_message(restored.error()));
  }
  if (auto removed = remove_leftover(folder, siblings.backup); !removed) return removed;
  // A leftover candidate is dropped, not completed. After a crash between the two renames the
  // target is missing: the old content moves back under its name and the new bytes are deleted, so
  // the caller must activate them again.
  return remove_leftover(folder, siblings.temp);
}

Result<void> activate_anvil_file(const shell::HeldFolder& folder, const fs::path& name, std::string_view bytes) {
  // If recovery fails, the new bytes are not written at all.
  if (auto recovered = recover_anvil_file(folder, name); !recovered) return recovered;
  if (auto swapped = shell::swap_through_candidate(folder, name, bytes, anvil_siblings(name)); !swapped) {
    return std::unexpected(activation_message(swapped.error()));
  }
  return {};
}

}  // namespace vrl::pregen
