#pragma once
// The managed runner's operations behind the page's commands: launching a
// managed world's server and sending its companion mod a control word.
#include <filesystem>
#include <string_view>

#include "platform/result.h"
#include "pregen/runner/managed_runner_registry.h"

namespace vrl::pregen {

// The launch's checks (plan_managed_launch), then the registry's launch.
Result<ManagedRunnerStatus> launch_managed_pregen_job(ManagedRunnerRegistry& registry,
                                                      const std::filesystem::path& app_folder,
                                                      std::string_view profile_id);

// Writes control.json {command, jobId} for a server that still runs; the
// job id is passed on unchecked.
Status control_managed_pregen_runner(ManagedRunnerRegistry& registry, const std::filesystem::path& app_folder,
                                     std::string_view profile_id, std::string_view job_id, std::string_view command);

// One of the words the companion mod takes in control.json (the contract's
// PregenRunnerCommand); checked before anything is loaded.
bool is_control_command(std::string_view command);

}  // namespace vrl::pregen
