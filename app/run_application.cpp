#include "app/run_application.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "app/app_config.h"
#include "app/app_handle.h"
#include "app/command_dispatcher.h"
#include "app/event_loop.h"
#include "app/invoke_handler.h"
#include "app/main_window.h"
#include "app/managed_state.h"
#include "app/page_assets.h"
#include "app/program_options.h"
#include "app/setup.h"
#include "app/vanilla_warmup.h"
#include "platform/shell/app_folders.h"
#include "platform/shell/blocking_pool.h"
#include "platform/shell/event_hub.h"
#include "platform/shell/file_dialog.h"
#include "platform/shell/folder_lock.h"
#include "platform/shell/launch_token.h"
#include "platform/shell/loopback_server.h"
#include "platform/shell/shutdown_signals.h"
#include "worldgen_core/sampler/service/sampler_service.h"

namespace vrl::app {

namespace {

constexpr int kFatalExitCode = 1;
constexpr int kMissingPageExitCode = 101;

[[noreturn]] void fatal(const std::string& message) {
  std::fflush(stdout);
  std::fprintf(stderr, "%s\n", message.c_str());
  std::fflush(stderr);
  _exit(kFatalExitCode);
}

// The carried page must hold the window's page.
void check_carried_page() {
  if (find_page_asset(kAppConfig.main_window.page)) return;
  const std::string page(kAppConfig.main_window.page);
  std::fprintf(stderr, "failed to build the application context: the carried page has no %s\n", page.c_str());
  std::fflush(stderr);
  _exit(kMissingPageExitCode);
}

// How long the exit waits for the pages to read their last events.
constexpr std::chrono::milliseconds kEventStreamDrain{1000};

// --help prints the usage and ends the program; a refused command line ends
// it with its message and status, before anything has started.
ProgramOptions options_or_exit(const std::vector<std::string>& command_line) {
  auto options = read_program_options(command_line);
  if (!options) {
    std::fprintf(stderr, "%s\n", options.error().message.c_str());
    std::fflush(stderr);
    _exit(options.error().exit_status);
  }
  if (options->help) {
    std::fputs(program_usage().c_str(), stdout);
    std::fflush(stdout);
    _exit(0);
  }
  return *options;
}

// Two programs on one settings folder would overwrite each other's saves
// (they share the temporary file). The lock lives until the process ends; a
// folder that cannot be locked for another reason is left to the commands
// that use it to report.
void hold_settings_folder() {
  auto folder = shell::roaming_application_folder();
  if (!folder) return;
  auto lock = shell::lock_folder(*folder);
  if (lock) {
    new shell::FolderLock(std::move(*lock));
    return;
  }
  if (lock.error().kind == shell::FolderLockFailure::held_elsewhere) {
    fatal("VRL: another VEYRA Relief Lab is running with the settings folder " + folder->string() + "; this one ends.");
  }
}

}  // namespace

void run_application(int argc, char** argv) {
  // First, so a signal that arrives during start-up is not lost.
  shell::route_shutdown_signals();
  std::vector<std::string> command_line(argv, argv + argc);
  const ProgramOptions options = options_or_exit(command_line);
  hold_settings_folder();

  // Managed state, registered in its fixed order; it lives until the process
  // ends. The sampler workers start here, before any window exists.
  auto sampler = wg::spawn_sampler_threads(wg::sampler_thread_count());
  if (!sampler) fatal(sampler.error());
  auto* state = new ManagedState(std::move(*sampler));
  auto* blocking = new shell::BlockingPool();
  auto* events = new shell::EventHub();
  std::unique_ptr<EventLoop> loop;
  EventLoop* running_loop = nullptr;
  auto* app = new AppHandle(*blocking, [&running_loop] {
    if (running_loop) running_loop->quit();
  });
  app->set_neoforge_download(options.neoforge);
  app->set_update_channel(options.update_channel);
  app->set_command_line(command_line);
  app->set_event_sender([events](std::string_view name, const json::Json& data) { events->publish(name, data); });

  check_carried_page();

  // Build the application: the bridge on its loopback port, then the window.
  auto token = shell::make_launch_token();
  if (!token) fatal("error while building VEYRA Relief Lab: " + token.error());
  const CommandTable& commands = command_table();
  shell::BridgeRoutes routes{
      [app, state, &commands](const std::string& command, std::string body) {
        return invoke_handler(commands, *app, *state, command, std::move(body));
      },
      [](std::string_view path) { return find_page_asset(path); },
  };
  auto server = shell::LoopbackServer::bind(std::move(routes), *events, std::move(*token), options.preferred_port);
  if (!server) fatal("error while building VEYRA Relief Lab: " + server.error());

  WindowLoop* window = nullptr;
  if (!options.no_window && window_support_built()) {
    auto local = app->local_folder();
    auto opened = open_main_window(kAppConfig, local ? *local / "webview" : std::filesystem::path());
    if (!opened) fatal("error while building VEYRA Relief Lab: " + opened.error());
    if (*opened) {
      window = opened->get();
      loop = std::move(*opened);
    }
  }
  if (!loop) loop = std::make_unique<HeadlessLoop>();
  running_loop = loop.get();
  shell::watch_shutdown_signals([app](int) { app->request_exit(); });

  // The event loop has started: the setup runs before any command is answered.
  if (auto set_up = setup_application(*app, *state, *events, options.attached_waits); !set_up)
    fatal("Failed to setup app: " + set_up.error());
  auto settings_folder = app->config_folder();
  warm_vanilla_resources(*blocking, settings_folder ? *settings_folder : std::filesystem::path());
  (*server)->start();
  std::string address = (*server)->page_address();
  if (window) {
    window->show_page(address);
  } else {
    std::printf("VRL page: %s\n", address.c_str());
    std::fflush(stdout);
  }
  address.assign(address.size(), '\0');

  loop->run();

  // Exit: remove what announces attached control, close an open file dialog (in its own process group it would
  // outlive us, and its request would stay in flight), answer no new
  // request, let the event streams hand over their last events (an
  // update's "Closing VRL and starting updater") for a bounded time, let a
  // synchronous handler in progress finish, then end; worker threads are
  // neither told to stop nor joined.
  clear_attached_control_on_exit(*state);
  shell::close_file_dialogs();
  (*server)->stop();
  (*server)->wait_for_event_streams(kEventStreamDrain);
  {
    std::lock_guard lock(synchronous_handler_lock());
    std::fflush(stdout);
    std::fflush(stderr);
    _exit(0);
  }
}

}  // namespace vrl::app
