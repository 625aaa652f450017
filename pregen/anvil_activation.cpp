/*
 * Replaces a file by path through two sibling names, a candidate and a previous copy. Activation
 * creates the parent folder, recovers from an interrupted swap, clears a stale previous copy and
 * then hands the bytes to the durable swap. Failures come back as text.
 */
#include "pregen/anvil_activation.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>

#include "pregen/passing_backup.h"

namespace vrl::pregen {

namespace fs = std::filesystem;

namespace {

// Only moving the old file aside and putting the new one in place get a prefix; for the other
// steps the cause stands alone.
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

}  // namespace

shell::DurableSiblings anvil_siblings(const fs::path& target) {
  // Both names stay in the target's folder, so the renames do not cross file systems.
  fs::path candidate = target;
  fs::path previous = target;
  candidate.replace_extension("mca.veyra-candidate");
  previous.replace_extension("mca.veyra-previous");
  return {std::move(candidate), std::move(previous)};
}

Result<void> recover_anvil_file(const fs::path& target) {
  if (auto restored = restore_lone_backup(target, anvil_siblings(target).backup); !restored) {
    return std::unexpected(activation_message(restored.error()));
  }
  return {};
}

Result<void> activate_anvil_file(const fs::path& target, std::string_view bytes) {
  if (!target.has_parent_path()) return std::unexpected("target has no parent");
  std::error_code ec;
  fs::create_directories(target.parent_path(), ec);
  if (ec) return std::unexpected(ec.message());
  const auto siblings = anvil_siblings(target);
  // Must come before the removal below: after a crash between the two renames the previous copy is
  // the only old content, and removing it first would lose it.
  if (auto restored = recover_anvil_file(target); !restored) return restored;
  // Any previous copy still here is stale: the target holds live content.
  if (::remove(siblings.backup.c_str()) != 0 && errno != ENOENT) {
    return std::unexpected(std::string(std::strerror(errno)));
  }
  if (auto swapped = shell::replace_through_passing_backup(target, bytes, siblings); !swapped) {
    return std::unexpected(activation_message(swapped.error()));
  }
  return {};
}

}  // namespace vrl::pregen
