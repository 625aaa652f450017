// Built when WebKitGTK is not available: the program only prints its address.
#ifndef VRL_WITH_WEBKIT
#include "app/main_window.h"

namespace vrl::app {

bool window_support_built() { return false; }

Result<std::unique_ptr<WindowLoop>> open_main_window(const AppConfig&, const std::filesystem::path&) {
  return std::unique_ptr<WindowLoop>();
}

}  // namespace vrl::app
#endif
