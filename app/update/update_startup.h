#pragma once
// The start-up of a freshly installed program: the updater bootstrap passes
// three switches, and the page confirms that the new version came up by
// having the program write the confirmation file the bootstrap watches for.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"

namespace vrl::update {

struct UpdateStartupArgs {
  std::string session_id;
  std::string version;
  std::string confirmation_path;
};

// `command_line` holds the program path first. Each switch counts at its
// first occurrence and takes the next argument, whatever it is; a missing
// switch, or one that is the last argument, gives none.
std::optional<UpdateStartupArgs> parse_update_startup_args(const std::vector<std::string>& command_line);

// Writes "<session>:<version>" (no line end) to the confirmation path as a
// new file, once the switches name this session and this build's version.
Status check_update_startup(const std::vector<std::string>& command_line, std::string_view session_id,
                            std::string_view running_version);

}  // namespace vrl::update
