#pragma once
// The page the program carries: every file of the built page, embedded at
// build time, looked up by its path below the page root.
#include <optional>
#include <span>
#include <string_view>

#include "platform/shell/loopback_server.h"

namespace vrl::app {

struct PageFile {
  std::string_view path;  // "index.html", "assets/index-1a2b.js", ...
  std::string_view bytes;
};

// Generated at build time from the page's build output (or a placeholder).
std::span<const PageFile> carried_page_files();

std::string_view content_type_for(std::string_view path);

std::optional<shell::PageAsset> find_page_asset(std::string_view path);

}  // namespace vrl::app
