#pragma once
// How a managed server is started: the NeoForge launch-argument file or a
// server jar named by the profile's runtime, and the argument list the Java
// runtime gets for it (also used by the trial boots).
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/json_fwd.h"
#include "platform/result.h"

namespace vrl::pregen {

struct ManagedLaunchTarget {
  enum class Kind { argument_file, server_jar };
  Kind kind;
  std::filesystem::path path;
};

// runtime.launchArgsFile when it is a non-blank string (no fallback to the
// jar when it is missing), else runtime.serverJar; each must be an existing
// regular file under the server root.
Result<ManagedLaunchTarget> resolve_managed_launch_target(const json::Json& runtime,
                                                          const std::filesystem::path& server_root);

// -Xmx<heap>M, "@<file>" or "-jar <jar>", nogui, --universe <parent>,
// --world <name>.
Result<std::vector<std::string>> build_server_launch_args(const ManagedLaunchTarget& target, std::uint64_t heap_mib,
                                                          const std::filesystem::path& world_root);

}  // namespace vrl::pregen
