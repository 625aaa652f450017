#include "app/download_destination.h"

#include <string>
#include <system_error>

namespace vrl::app {

namespace fs = std::filesystem;

namespace {

// The last component of the suggested name, separators of either kind; a
// name that could leave the folder or name nothing becomes "download".
std::string safe_name(std::string_view suggested) {
  const std::size_t cut = suggested.find_last_of("/\\");
  std::string name(cut == std::string_view::npos ? suggested : suggested.substr(cut + 1));
  if (name.empty() || name == "." || name == ".." || name.find('\0') != std::string::npos) return "download";
  return name;
}

bool taken(const fs::path& path) {
  std::error_code error;
  return fs::symlink_status(path, error).type() != fs::file_type::not_found && !error;
}

}  // namespace

Result<fs::path> free_download_path(const fs::path& downloads, std::string_view suggested) {
  std::error_code created;
  fs::create_directories(downloads, created);
  if (created) return fail("create Downloads directory: " + created.message());
  const fs::path name(safe_name(suggested));
  fs::path candidate = downloads / name;
  // "a.b.json" counts up as "a.b-2.json": the number goes before the last extension.
  const std::string stem = name.stem().string();
  const std::string extension = name.extension().string();
  for (int n = 2; taken(candidate); ++n) candidate = downloads / (stem + "-" + std::to_string(n) + extension);
  return candidate;
}

}  // namespace vrl::app
