/*
 * Prepares the program for its first command and, at exit, withdraws what it announced. The setup
 * repairs or removes what earlier runs left behind, where a failure only prints a warning, and
 * then starts attached control. That is a socket server whose requests travel through the relay in
 * the managed state, as events, to one page. The discovery path and the session record are stored
 * in the managed state, each under its own mutex, and the exit step reads them there to remove the
 * file and the socket.
 */
#include "app/setup.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "app/attached/control_leftovers.h"
#include "app/attached/control_socket.h"
#include "app/legacy_migration.h"
#include "app/update/update_leftovers.h"
#include "app/update/update_startup.h"
#include "contract/command_types.h"
#include "pregen/chunks/swap_leftovers.h"

namespace vrl::app {

namespace {

using std::chrono::milliseconds;

// To the page that declared itself ready last and still listens; with none,
// the request goes nowhere and times out as with no page at all.
Status emit_to_ready_page(shell::EventHub& events, const attached::AttachedControlRelay& relay,
                          const json::Json& request) {
  // Closed streams fail at once, so the relay learns that no page can be reached.
  if (events.closed()) return fail("the event streams are closed");
  for (const auto& page : relay.ready_pages()) {
    // A page that no longer listens makes the loop try the next one. It stops at the first page
    // that takes the event, so a request is not handed to two pages.
    if (events.publish_to(page, contract::kVrlControlRequestEvent.name, request)) return {};
  }
  return {};
}

// Answers success on purpose: a failure returned from the setup would end the program.
Status go_on_without_attached_control(const std::string& cause) {
  std::fprintf(stderr, "VRL starts without attached control: %s\n", cause.c_str());
  return {};
}

Status start_attached_control(AppHandle& app, ManagedState& state, shell::EventHub& events,
                              const AttachedControlWaits& waits) {
  auto identity = attached::make_control_session_id();
  if (!identity) return fail(identity.error());
  auto roaming = app.roaming_folder();
  if (!roaming) return fail(roaming.error());
  const std::filesystem::path discovery_folder = *roaming / "control-sessions";

  // Copied out of waits because the lambda below lives as long as the server, while waits is only
  // borrowed for this call. The state and events it holds by reference must live as long as the
  // server does.
  const milliseconds relay_timeout = waits.relay_timeout;
  attached::RelayFunction forward_attached_request = [&state, &events,
                                                      relay_timeout](const attached::AttachedControlRequest& request) {
    return state.attached_relay.relay(
        request, [&](const json::Json& event) { return emit_to_ready_page(events, state.attached_relay, event); },
        relay_timeout);
  };
  attached::ControlSocketOptions options;
  options.io_deadline = waits.io_deadline;
  // A feature the user may never use does not cost them the program: without
  // a socket there is no session to announce.
  auto socket_path = attached::control_socket_path(identity->session_id);
  if (!socket_path) return go_on_without_attached_control("start named pipe server: " + socket_path.error());
  auto server = attached::ControlSocketServer::start(*socket_path, identity->session_id, identity->nonce,
                                                     std::move(forward_attached_request), std::move(options));
  if (!server) return go_on_without_attached_control(server.error());
  // Serves until the process ends; its socket goes with the discovery file.
  const auto* running = server->release();

  // The record is written only now, when the server is already running, so a client that finds the
  // file also finds a socket behind it.
  attached::ControlDiscoveryRecord record;
  record.sessionId = identity->session_id;
  record.pid = static_cast<std::uint32_t>(::getpid());
  record.pipeName = running->path().string();
  record.nonce = identity->nonce;
  // The page bridge starts after the setup, so no page can have declared itself ready yet.
  record.ready = false;
  auto written = attached::write_control_discovery(discovery_folder, record);
  if (!written) {
    ::unlink(running->path().c_str());
    // With no discovery file the session is not announced, so the socket's path is removed as
    // well. Unlike a socket that would not start, this failure goes back to the caller and ends
    // the start-up.
    return fail(written.error());
  }
  {
    // The inner scope releases this mutex before the next one is taken, so the two are not held
    // together and no lock order arises between them.
    std::lock_guard lock(state.attached_discovery_path.mutex);
    state.attached_discovery_path.path = *written;
  }
  std::lock_guard lock(state.attached_session.mutex);
  state.attached_session.record = std::move(record);
  return {};
}

// Discovery files and sockets of attached control, and update staging
// folders, of programs that a kill or a failure ended.
void remove_leftovers_of_stopped_programs(const AppHandle& app) {
  // Failures of both clean-ups are gathered here and printed at the end, so one that fails does
  // not keep the other from running.
  std::vector<std::string> kept;
  if (auto roaming = app.roaming_folder()) kept = attached::remove_control_leftovers(*roaming / "control-sessions");
  if (auto local = app.local_folder()) {
    auto startup = update::parse_update_startup_args(app.command_line());
    for (auto& failure : update::remove_abandoned_staging(*local, startup ? startup->session_id : std::string())) {
      kept.push_back(std::move(failure));
    }
  }
  for (const auto& failure : kept) {
    std::fprintf(stderr, "VRL could not remove what a stopped program left: %s\n", failure.c_str());
  }
}

void warn_of_swap_recovery(const pregen::SwapRecoveryFailure& failure) {
  // These pointers borrow from failure and are used only within this call. The first case prints
  // no world id because the listing itself failed, before a single world was looked at.
  const char* id = failure.profile_id.c_str();
  const char* cause = failure.cause.c_str();
  switch (failure.fault) {
    case pregen::SwapRecoveryFault::could_not_list:
      std::fprintf(stderr, "VRL could not look for interrupted swaps in the managed worlds: %s\n", cause);
      return;
    case pregen::SwapRecoveryFault::could_not_look:
      std::fprintf(stderr, "VRL could not look for interrupted swaps in managed world %s: %s\n", id, cause);
      return;
    case pregen::SwapRecoveryFault::left_as_they_are:
      std::fprintf(stderr, "VRL interrupted region file swaps left as they are in managed world %s: %s\n", id, cause);
      return;
  }
}

}  // namespace

Status setup_application(AppHandle& app, ManagedState& state, shell::EventHub& events,
                         const AttachedControlWaits& waits) {
  // Of the steps here only the last decides the result; the others warn and go on.
  if (auto migrated = migrate_legacy_state_dirs(app); !migrated) {
    std::fprintf(stderr, "VRL legacy state migration skipped after an error: %s\n", migrated.error().c_str());
  }
  // Region files and journals whose swap a kill cut short are put right
  // before any command runs; a world that cannot be only warns.
  if (auto config = app.config_folder()) {
    for (const auto& failure : pregen::recover_managed_world_swaps(*config)) warn_of_swap_recovery(failure);
  }
  // This has to come before attached control starts, so that the sweep of the control-sessions
  // folder is over before this process adds its own discovery file there.
  remove_leftovers_of_stopped_programs(app);
  return start_attached_control(app, state, events, waits);
}

void clear_attached_control_on_exit(ManagedState& state) {
  std::string socket_path;
  {
    // The path is copied under the lock and used after it is released. It stays empty when
    // attached control did not start, and then no socket is unlinked.
    std::lock_guard lock(state.attached_session.mutex);
    if (state.attached_session.record) socket_path = state.attached_session.record->pipeName;
  }
  // The discovery file goes first, so that it does not point clients to a socket that is already
  // gone.
  attached::clear_attached_discovery_on_exit(state.attached_discovery_path);
  if (!socket_path.empty()) ::unlink(socket_path.c_str());
}

}  // namespace vrl::app
