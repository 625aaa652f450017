/*
 * Gathers into one compile-time constant the texts that name the product and the measures of its
 * window. The version and the identifier come from other headers, so they are changed there and
 * not here.
 */
#pragma once
// The configuration the program carries: product identity and its one window.
#include <string_view>

#include "contract/program_version.h"
#include "platform/shell/app_folders.h"

namespace vrl::app {

// The size stays at or above its minimum: 1280 by 860 against 960 by 640.
struct WindowConfig {
  std::string_view label;
  std::string_view page;
  std::string_view title;
  int width;
  int height;
  int min_width;
  int min_height;
};

struct AppConfig {
  std::string_view product_name;
  std::string_view version;  // the update check compares against it
  std::string_view identifier;
  std::string_view description;
  std::string_view authors;
  std::string_view program_name;
  WindowConfig main_window;
};

// Its string views own nothing; literals last as long as the program does.
inline constexpr AppConfig kAppConfig{
    .product_name = "VEYRA Relief Lab",
    .version = kProgramVersion,
    .identifier = shell::kApplicationIdentifier,
    .description = "V.E.Y.R.A. Relief Lab.",
    .authors = "V.E.Y.R.A.",
    .program_name = "veyra_relief_lab_next",
    .main_window = {.label = "main",
                    .page = "index.html",
                    .title = "VEYRA Relief Lab",
                    .width = 1280,
                    .height = 860,
                    .min_width = 960,
                    .min_height = 640},
};

}  // namespace vrl::app
