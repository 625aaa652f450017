#pragma once
// The second half of the disposable rehearsal: the command line that would
// start a NeoForge server headless in a prepared workspace, checked for
// safety and never run. Nothing is started or written.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "contract/command_types.h"
#include "platform/result.h"

namespace vrl::pregen {

// The resolved workspace, the Java command as passed and its arguments
// ("-jar", the resolved jar, "nogui"), as the operator reviews them; the
// contract's record also says that nothing is started and eula.txt is left
// alone.
using HeadlessLaunchPlan = contract::HeadlessLaunchPlan;

// A bare "java" or "java.exe" (ASCII letters in any case, a trailing
// separator ignored); any folder, root or other name is refused.
Status check_java_command_allowlist(std::string_view java_bin);

Result<HeadlessLaunchPlan> plan_headless_launch(const std::filesystem::path& workspace_root, std::string_view java_bin,
                                                const std::filesystem::path& server_jar, bool eula_confirmed);

}  // namespace vrl::pregen
