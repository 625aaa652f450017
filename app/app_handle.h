#pragma once
// What a command receives as "the application": the application folders,
// the event channel to the page, the blocking pool, the command line and
// the way to end the program.
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/json_fwd.h"
#include "platform/result.h"
#include "platform/shell/blocking_pool.h"
#include "platform/shell/event_hub.h"

namespace vrl::app {

class AppHandle {
 public:
  AppHandle(shell::EventHub& events, shell::BlockingPool& blocking,
            std::vector<std::string> command_line, std::function<void()> request_exit);

  // Resolved on every use; resolving creates nothing.
  Result<std::filesystem::path> roaming_folder() const;
  Result<std::filesystem::path> local_folder() const;
  // The user's Downloads folder; it need not exist yet.
  Result<std::filesystem::path> downloads_folder() const;
  // The configuration folder and the data folder are both the roaming one.
  Result<std::filesystem::path> config_folder() const { return roaming_folder(); }
  Result<std::filesystem::path> data_folder() const { return roaming_folder(); }

  // Sends "vrl-control-request" or "vrl-update-progress" to the page.
  void emit(std::string_view event, const json::Json& payload) const;
  shell::BlockingPool& blocking() const { return blocking_; }
  const std::vector<std::string>& command_line() const { return command_line_; }
  // Ends the event loop; the program then runs its exit handling.
  void request_exit() const;

 private:
  shell::EventHub& events_;
  shell::BlockingPool& blocking_;
  std::vector<std::string> command_line_;
  std::function<void()> request_exit_;
};

}  // namespace vrl::app
