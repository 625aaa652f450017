#include "pregen/chunks/anvil_activation.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>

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
Result<void> remove_leftover(const fs::path& leftover) {
  if (::unlink(leftover.c_str()) != 0 && errno != ENOENT) {
    return std::unexpected("could not remove " + leftover.string() + ": " + std::strerror(errno));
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

Result<void> recover_anvil_file(const fs::path& target) {
  const auto siblings = anvil_siblings(target);
  if (auto restored = restore_lone_backup(target, siblings.backup); !restored) {
    return std::unexpected(activation_message(restored.error()));
  }
  if (auto removed = remove_leftover(siblings.backup); !removed) return removed;
  return remove_leftover(siblings.temp);
}

Result<void> activate_anvil_file(const fs::path& target, std::string_view bytes) {
  if (!target.has_parent_path()) return std::unexpected("target has no parent");
  std::error_code ec;
  fs::create_directories(target.parent_path(), ec);
  if (ec) return std::unexpected(ec.message());
  if (auto recovered = recover_anvil_file(target); !recovered) return recovered;
  if (auto swapped = shell::swap_through_candidate(target, bytes, anvil_siblings(target)); !swapped) {
    return std::unexpected(activation_message(swapped.error()));
  }
  return {};
}

}  // namespace vrl::pregen
