#pragma once
// What a command receives as "the application": the application folders,
// the blocking pool, the way to end the program and the program's settings.
#include <filesystem>
#include <functional>
#include <utility>

#include "platform/result.h"
#include "platform/shell/blocking_pool.h"
#include "pregen/neoforge_provisioning.h"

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

  // Where the NeoForge installer comes from, whom its download trusts and
  // how long it may run (set from the command line before any command).
  const pregen::NeoforgeDownloadSettings& neoforge_download() const { return neoforge_download_; }
  void set_neoforge_download(pregen::NeoforgeDownloadSettings settings) { neoforge_download_ = std::move(settings); }

 private:
  shell::BlockingPool& blocking_;
  std::function<void()> request_exit_;
  pregen::NeoforgeDownloadSettings neoforge_download_;
};

}  // namespace vrl::app
