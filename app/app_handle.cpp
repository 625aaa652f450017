/*
 * Asks the shell layer for a folder on each call and passes the result or failure on unchanged.
 */
#include "app/app_handle.h"

#include "platform/shell/app_folders.h"

namespace vrl::app {

AppHandle::AppHandle(shell::BlockingPool& blocking, std::function<void()> request_exit)
    : blocking_(blocking), request_exit_(std::move(request_exit)) {}

Result<std::filesystem::path> AppHandle::roaming_folder() const { return shell::roaming_application_folder(); }

Result<std::filesystem::path> AppHandle::local_folder() const { return shell::local_application_folder(); }

Result<std::filesystem::path> AppHandle::downloads_folder() const { return shell::downloads_folder(); }

void AppHandle::request_exit() const {
  // Calling an empty std::function throws, so without a callback the request does nothing.
  if (request_exit_) request_exit_();
}

}  // namespace vrl::app
