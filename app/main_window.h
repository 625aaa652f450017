#pragma once
// The window "main" with the page in a WebKitGTK web view, when the program
// was built with WebKitGTK.
#include <filesystem>
#include <memory>

#include "app/app_config.h"
#include "app/event_loop.h"
#include "platform/result.h"

namespace vrl::app {

bool window_support_built();

// Null when no display can be opened (the caller then prints the address);
// an error when the display opened but the window could not be made.
Result<std::unique_ptr<WindowLoop>> open_main_window(const AppConfig& config,
                                                     const std::filesystem::path& web_data_folder);

}  // namespace vrl::app
