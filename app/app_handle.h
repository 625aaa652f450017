#pragma once
// What a command receives as "the application": the application folders,
// the blocking pool and the way to end the program.
#include <filesystem>
#include <functional>

#include "platform/result.h"
#include "platform/shell/blocking_pool.h"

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
  // Ends the event loop; the program then runs its exit handling.
  void request_exit() const;

 private:
  shell::BlockingPool& blocking_;
  std::function<void()> request_exit_;
};

}  // namespace vrl::app
