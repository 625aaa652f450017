#include "platform/shell/app_folders.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>
#include <optional>
#include <string>
#include <vector>

#include "platform/bounded_read.h"

namespace vrl::shell {

namespace fs = std::filesystem;

namespace {

// user-dirs.dirs names a handful of folders in a few hundred bytes.
constexpr std::uint64_t kMaxUserDirsBytes = 64u * 1024u;

Result<fs::path> home_folder() {
  if (const char* home = std::getenv("HOME"); home && *home == '/') return fs::path(home);
  // No usable HOME: ask the user database, as the C library's own tools do.
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir &&
      found->pw_dir[0] == '/') {
    return fs::path(found->pw_dir);
  }
  return fail("unknown path");
}

// The XDG rule: a variable that is unset, empty or relative is ignored.
Result<fs::path> xdg_base(const char* variable, const fs::path& fallback_under_home) {
  if (const char* value = std::getenv(variable); value && *value == '/') return fs::path(value);
  auto home = home_folder();
  if (!home) return fail(home.error());
  return *home / fallback_under_home;
}

// XDG_DOWNLOAD_DIR as user-dirs.dirs writes it: a line `XDG_DOWNLOAD_DIR="<path>"`
// whose path is "$HOME/..." or absolute. The file is read, never run as the
// shell script it resembles.
std::optional<fs::path> user_dirs_download(const fs::path& config, const fs::path& home) {
  auto text = read_bounded_file(config / "user-dirs.dirs", kMaxUserDirsBytes);
  if (!text) return std::nullopt;
  std::optional<fs::path> found;
  constexpr std::string_view kKey = "XDG_DOWNLOAD_DIR=\"";
  std::istringstream in(std::move(*text));
  std::string line;
  while (std::getline(in, line)) {
    if (!line.starts_with(kKey) || line.size() < kKey.size() + 1 || line.back() != '"') continue;
    std::string value = line.substr(kKey.size(), line.size() - kKey.size() - 1);
    if (value.find_first_of("\"\\`") != std::string::npos) continue;
    if (value == "$HOME") {
      found = home;
    } else if (value.starts_with("$HOME/")) {
      found = home / value.substr(6);
    } else if (value.starts_with("/")) {
      found = fs::path(value);
    }
  }
  return found;
}

}  // namespace

Result<fs::path> downloads_folder() {
  auto home = home_folder();
  if (!home) return fail(home.error());
  auto config = config_home();
  if (!config) return fail(config.error());
  if (auto named = user_dirs_download(*config, *home)) return *named;
  return *home / "Downloads";
}

Result<fs::path> config_home() { return xdg_base("XDG_CONFIG_HOME", ".config"); }
Result<fs::path> data_home() { return xdg_base("XDG_DATA_HOME", fs::path(".local") / "share"); }

Result<fs::path> roaming_application_folder() {
  auto base = config_home();
  if (!base) return base;
  return *base / kApplicationIdentifier;
}

Result<fs::path> local_application_folder() {
  auto base = data_home();
  if (!base) return base;
  return *base / kApplicationIdentifier;
}

}  // namespace vrl::shell
