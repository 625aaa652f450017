/*
 * Answers a request path with one of the embedded page files, paired with a content type derived
 * from the path's ending. The lookup walks the carried files in order and keeps no state of its
 * own.
 */
#include "app/page_assets.h"

#include <array>
#include <utility>

namespace vrl::app {

std::string_view content_type_for(std::string_view path) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 18> kTypes{{
      {".html", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".json", "application/json"},
      {".map", "application/json"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".webp", "image/webp"},
      {".ico", "image/x-icon"},
      {".woff2", "font/woff2"},
      {".woff", "font/woff"},
      {".ttf", "font/ttf"},
      {".wasm", "application/wasm"},
      {".txt", "text/plain; charset=utf-8"},
      {".wgsl", "text/plain; charset=utf-8"},
  }};
  // The match is case-sensitive and looks only at the end: "app.js.map" gets the ".map" type,
  // while "A.PNG" falls through to the generic one below.
  for (const auto& [extension, type] : kTypes) {
    if (path.ends_with(extension)) return type;
  }
  return "application/octet-stream";
}

std::optional<shell::PageAsset> find_page_asset(std::string_view path) {
  // Paths must match exactly, so "/index.html" does not find "index.html".
  for (const PageFile& file : carried_page_files()) {
    if (file.path == path) return shell::PageAsset{content_type_for(path), file.bytes};
  }
  return std::nullopt;
}

}  // namespace vrl::app
