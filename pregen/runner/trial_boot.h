#pragma once
// The trial boots of a provisioned server: booted up to three times on a
// throw-away probe world, with the jars it refuses as client-only parked in
// mods/disabled after each boot that did not reach readiness.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "contract/command_types.h"
#include "platform/result.h"

namespace vrl::pregen {

inline constexpr int kMaxTrialBoots = 3;
inline constexpr std::uint64_t kTrialBootHeapMiB = 2048;
inline constexpr std::chrono::milliseconds kTrialBootDeadline = std::chrono::seconds(900);
// Standard output is appended while the text is at most this long.
inline constexpr std::size_t kMaxBootOutputBytes = 524'287;
// The last bytes of each stream kept while a boot runs.
inline constexpr std::size_t kBootStreamTailBytes = 512u * 1024u;
// The scan lines of standard error ("Mod file:", the rejection) kept at most.
inline constexpr std::size_t kMaxBootScanLineBytes = 4u * 1024u * 1024u;

struct BootResult {
  // Standard output up to the readiness line (bounded), then, when standard
  // error was valid UTF-8, its scan lines in order.
  std::string output;
  bool ready = false;
};

// One boot: the Java program in the server folder with `arguments`, both
// streams drained while it runs, its process group killed at readiness or
// at the deadline (a server that prints nothing is ended too).
Result<BootResult> run_validation_server(const std::filesystem::path& java_executable,
                                         const std::filesystem::path& server_folder,
                                         const std::vector<std::string>& arguments,
                                         std::chrono::milliseconds deadline = kTrialBootDeadline);

using ServerModValidation = contract::ServerModValidation;

Result<ServerModValidation> validate_managed_server(const std::filesystem::path& server_folder,
                                                    const std::string& launch_args_file,
                                                    const std::filesystem::path& java_executable,
                                                    std::chrono::milliseconds deadline = kTrialBootDeadline);

}  // namespace vrl::pregen
