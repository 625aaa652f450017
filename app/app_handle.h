#pragma once
// What a command receives as "the application": the application folders,
// the blocking pool, the way to end the program and the program's settings.
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/update/update_channel.h"
#include "app/update/update_channel_settings.h"
#include "platform/json_io.h"
#include "platform/result.h"
#include "platform/shell/blocking_pool.h"
#include "pregen/runner/neoforge_provisioning.h"

namespace vrl::app {

class AppHandle {
 public:
  AppHandle(shell::BlockingPool& blocking, std::function<void()> request_exit);

  // Resolved on every use; resolving creates nothing.
  Result<std::filesystem::path> roaming_folder() const;
  Result<std::filesystem::path> local_folder() const;
  // The user's Downloads folder; it need not exist yet.
  Result<std::filesystem::path> downloads_folder() const;
  // The configuration folder and the data folder are both the roaming one.
  Result<std::filesystem::path> config_folder() const { return roaming_folder(); }
  Result<std::filesystem::path> data_folder() const { return roaming_folder(); }

  shell::BlockingPool& blocking() const { return blocking_; }

  // The program's arguments, its path first (set once at start).
  const std::vector<std::string>& command_line() const { return command_line_; }
  void set_command_line(std::vector<std::string> command_line) { command_line_ = std::move(command_line); }

  // Sends an event to every page listening; without listeners it is dropped.
  using EventSender = std::function<void(std::string_view name, const json::Json& data)>;
  void set_event_sender(EventSender sender) { send_event_ = std::move(sender); }
  void send_event(std::string_view name, const json::Json& data) const {
    if (send_event_) send_event_(name, data);
  }
  // Ends the event loop; the program then runs its exit handling.
  void request_exit() const;

  // Where the NeoForge installer comes from, whom its download trusts and
  // how long it may run (set from the command line before any command).
  const pregen::NeoforgeDownloadSettings& neoforge_download() const { return neoforge_download_; }
  void set_neoforge_download(pregen::NeoforgeDownloadSettings settings) { neoforge_download_ = std::move(settings); }

  // The update channel the update commands use: the build's, unless the
  // command line named another (set before any command).
  const update::UpdateChannel& update_channel() const { return update_channel_; }
  void set_update_channel(update::UpdateChannel channel) { update_channel_ = std::move(channel); }

 private:
  shell::BlockingPool& blocking_;
  std::function<void()> request_exit_;
  pregen::NeoforgeDownloadSettings neoforge_download_;
  update::UpdateChannel update_channel_ = update::built_in_update_channel();
  std::vector<std::string> command_line_;
  EventSender send_event_;
};

}  // namespace vrl::app
