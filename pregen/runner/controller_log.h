#pragma once
// config/veyra_pregen/controller.log in the server folder: the managed
// server's standard output and standard error, emptied at each launch.
#include <filesystem>

#include "platform/result.h"

namespace vrl::pregen {

// Owns the descriptor both output streams of the server are given.
class ControllerLog {
 public:
  explicit ControllerLog(int fd) : fd_(fd) {}
  ControllerLog(ControllerLog&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  ControllerLog& operator=(ControllerLog&&) = delete;
  ControllerLog(const ControllerLog&) = delete;
  ControllerLog& operator=(const ControllerLog&) = delete;
  ~ControllerLog();

  int fd() const { return fd_; }

 private:
  int fd_;
};

std::filesystem::path controller_log_path(const std::filesystem::path& server_root);

// A new empty file renamed over controller.log, so a link planted at that
// name is replaced, never written through; a link at config or
// config/veyra_pregen is refused by its path. Failures are the system's text.
Result<ControllerLog> open_fresh_controller_log(const std::filesystem::path& server_root);

}  // namespace vrl::pregen
