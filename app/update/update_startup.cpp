/*
 * Reads the update switches from the command line and, once they match the caller's session and
 * version, writes the confirmation file. check_update_startup parses the command line itself, so
 * the caller's values are only compared and never reach the file or its path.
 */
#include "app/update/update_startup.h"

#include <algorithm>

#include "app/update/update_security.h"

namespace vrl::update {

namespace {

// The argument after the switch's first occurrence, if there is one.
std::optional<std::string> switch_value(const std::vector<std::string>& command_line, std::string_view name) {
  // Values are not told apart from switches: "--update-session --update-version 1.2" gives the
  // session "--update-version" and the version "1.2".
  const auto found = std::find(command_line.begin(), command_line.end(), name);
  if (found == command_line.end() || std::next(found) == command_line.end()) return std::nullopt;
  return *std::next(found);
}

}  // namespace

std::optional<UpdateStartupArgs> parse_update_startup_args(const std::vector<std::string>& command_line) {
  auto session = switch_value(command_line, "--update-session");
  auto version = switch_value(command_line, "--update-version");
  auto confirmation = switch_value(command_line, "--update-confirmation");
  if (!session || !version || !confirmation) return std::nullopt;
  return UpdateStartupArgs{std::move(*session), std::move(*version), std::move(*confirmation)};
}

Status check_update_startup(const std::vector<std::string>& command_line, std::string_view session_id,
                            std::string_view running_version) {
  const auto args = parse_update_startup_args(command_line);
  if (!args) return fail("VRL was not started by an update transaction");
  if (args->session_id != session_id || args->version != running_version) {
    return fail("Update startup identity does not match this VRL build");
  }
  // The file must be new, so a repeated confirmation fails while the first one's file still
  // exists.
  return write_new_file_synced(args->confirmation_path, args->session_id + ":" + args->version);
}

}  // namespace vrl::update
