#pragma once
// Everything a managed server's launch checks before it touches the runner
// registry: the profile, the world, the companion mod's jar, the staged job,
// the EULA and the runtime; the answer is the command line to start.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"

namespace vrl::pregen {

inline constexpr std::uint64_t kMinServerHeapMiB = 512;
inline constexpr std::uint64_t kMaxServerHeapMiB = 1048576;

struct ManagedLaunchPlan {
  std::filesystem::path server_root;
  // The Java runtime first, then its arguments.
  std::vector<std::string> argv;
};

// First failure wins, in the order the checks are listed above; the
// server's settings are written last, once everything else passed.
Result<ManagedLaunchPlan> plan_managed_launch(const std::filesystem::path& app_folder, std::string_view profile_id);

}  // namespace vrl::pregen
