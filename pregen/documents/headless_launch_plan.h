#pragma once
// The second half of the disposable rehearsal: the command line that would
// start a NeoForge server headless in a prepared workspace, checked for
// safety and never run. Nothing is started or written.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/json_fwd.h"
#include "platform/result.h"

namespace vrl::pregen {

struct HeadlessLaunchPlan {
  std::filesystem::path working_dir;  // the resolved workspace
  std::string command;                // the Java command as passed
  std::vector<std::filesystem::path> args;
  // workingDir, command, args ("-jar", the resolved jar, "nogui"),
  // launchesExternalProcess false, mutatesEula false,
  // reviewRequiredBeforeSpawn true.
  json::Json to_json() const;
};

// A bare "java" or "java.exe" (ASCII letters in any case, a trailing
// separator ignored); any folder, root or other name is refused.
Status check_java_command_allowlist(std::string_view java_bin);

Result<HeadlessLaunchPlan> plan_headless_launch(const std::filesystem::path& workspace_root, std::string_view java_bin,
                                                const std::filesystem::path& server_jar, bool eula_confirmed);

}  // namespace vrl::pregen
