/*
 * Keeps the server processes started here, one per profile, and answers for their state. Each
 * operation takes the registry's lock before it looks up the profile. A launch adds or replaces an
 * entry; an exited child keeps its entry until the next launch, and its exit is asked for on each
 * call. Stopping goes through the input pipe that the launch set up.
 */
#include "pregen/runner/managed_runner_registry.h"

#include "pregen/runner/controller_log.h"

namespace vrl::pregen {

namespace {

// The newline belongs to the command: the server's console reads its input by lines.
constexpr std::string_view kStopLine = "stop\n";

bool has_exited(const shell::RunningChild& child) { return child.exit().has_value(); }

}  // namespace

ManagedRunnerRegistry::ManagedRunnerRegistry() : runners_("runner registry lock poisoned") {}

Result<ManagedRunnerStatus> ManagedRunnerRegistry::launch(std::string_view profile_id, const ManagedLaunchPlan& plan) {
  // Held until the launch returns, so two launches of one profile cannot both find it inactive.
  auto runners = runners_.lock();
  if (!runners) return fail(runners.error());
  auto entry = (*runners)->find(profile_id);
  if (entry != (*runners)->end() && !has_exited(*entry->second)) {
    return fail("managed pregen runner is already active");
  }
  // Opened only after the active check, so a refused launch does not replace the log of the server
  // that is still running.
  auto log = open_fresh_controller_log(plan.server_root);
  if (!log) return fail(log.error());
  shell::RunningChildOptions options;
  options.working_folder = plan.server_root;
  options.input_pipe = true;
  options.own_session = true;
  // The log object keeps ownership and lives until this method returns, so the descriptor is open
  // throughout the start.
  options.output_file = log->fd();
  auto started = shell::RunningChild::start(plan.argv, std::move(options));
  if (!started) return fail("could not launch managed server: " + started.error());
  const auto pid = static_cast<std::uint32_t>((*started)->pid());
  // An exited child's entry is assigned over, since emplace does not replace an existing key.
  if (entry != (*runners)->end()) {
    entry->second = std::move(*started);
  } else {
    (*runners)->emplace(std::string(profile_id), std::move(*started));
  }
  return ManagedRunnerStatus{std::string(profile_id), true, pid};
}

Result<ManagedRunnerStatus> ManagedRunnerRegistry::status(std::string_view profile_id) {
  auto runners = runners_.lock();
  if (!runners) return fail(runners.error());
  auto entry = (*runners)->find(profile_id);
  // A profile never launched and one whose server has exited give the same answer: not running, no
  // pid.
  if (entry == (*runners)->end() || has_exited(*entry->second)) {
    return ManagedRunnerStatus{std::string(profile_id), false, std::nullopt};
  }
  return ManagedRunnerStatus{std::string(profile_id), true, static_cast<std::uint32_t>(entry->second->pid())};
}

Status ManagedRunnerRegistry::stop(std::string_view profile_id) {
  auto runners = runners_.lock();
  if (!runners) return fail(runners.error());
  auto entry = (*runners)->find(profile_id);
  if (entry == (*runners)->end()) return fail("managed runner was not started by VRL");
  // Returns once the line is written, without waiting for the server to end; status shows the exit
  // later.
  if (auto written = entry->second->write_input(kStopLine); !written) return fail(written.error());
  return {};
}

Status ManagedRunnerRegistry::require_running(std::string_view profile_id) {
  auto runners = runners_.lock();
  if (!runners) return fail(runners.error());
  auto entry = (*runners)->find(profile_id);
  if (entry == (*runners)->end()) return fail("managed runner was not started by VRL");
  if (has_exited(*entry->second)) return fail("managed runner is not active");
  return {};
}

ManagedRunnerRegistry& managed_runner_registry() {
  // Built on the first call and shared by all callers, who thereby use the same lock and entries.
  static ManagedRunnerRegistry registry;
  return registry;
}

}  // namespace vrl::pregen
