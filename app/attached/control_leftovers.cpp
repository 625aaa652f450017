#include "app/attached/control_leftovers.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>
#include <system_error>

#include "app/attached/control_socket.h"
#include "platform/bounded_read.h"
#include "platform/json_io.h"
#include "platform/shell/held_folder.h"
#include "platform/shell/process_presence.h"

namespace vrl::attached {

namespace fs = std::filesystem;

namespace {

// A discovery file is a short record; one larger than this is not ours.
constexpr std::uint64_t kDiscoveryFileCap = 64 * 1024;
constexpr std::string_view kSocketPrefix = "veyra-vrl-";
constexpr std::string_view kSocketSuffix = ".sock";
constexpr std::size_t kNonceStart = 12;

enum class Kind { discovery, temporary, socket };

struct Leftover {
  Kind kind;
  std::string session_id;
  pid_t pid;
};

bool lower_hex(std::string_view text) { return text.find_first_not_of("0123456789abcdef") == std::string_view::npos; }

// The process id of a session id "vrl-<pid>-<12 hexadecimal digits>".
std::optional<pid_t> session_process(std::string_view session_id) {
  if (!session_id.starts_with("vrl-")) return std::nullopt;
  session_id.remove_prefix(4);
  const std::size_t dash = session_id.find('-');
  if (dash == std::string_view::npos || session_id.size() - dash - 1 != kNonceStart ||
      !lower_hex(session_id.substr(dash + 1))) {
    return std::nullopt;
  }
  pid_t pid = 0;
  auto [end, error] = std::from_chars(session_id.data(), session_id.data() + dash, pid);
  if (error != std::errc() || end != session_id.data() + dash || pid <= 0) return std::nullopt;
  return pid;
}

// "<session>.json", "<session>.tmp-<digits>" or "veyra-vrl-<session>.sock".
std::optional<Leftover> leftover_named(std::string_view name) {
  std::optional<Leftover> found;
  auto named = [&](Kind kind, std::string_view session_id) {
    if (auto pid = session_process(session_id)) found = Leftover{kind, std::string(session_id), *pid};
  };
  if (name.starts_with(kSocketPrefix) && name.ends_with(kSocketSuffix)) {
    named(Kind::socket, name.substr(kSocketPrefix.size(), name.size() - kSocketPrefix.size() - kSocketSuffix.size()));
  } else if (name.ends_with(".json")) {
    named(Kind::discovery, name.substr(0, name.size() - 5));
  } else if (const std::size_t tmp = name.rfind(".tmp-"); tmp != std::string_view::npos) {
    const std::string_view digits = name.substr(tmp + 5);
    if (!digits.empty() && digits.find_first_not_of("0123456789") == std::string_view::npos) {
      named(Kind::temporary, name.substr(0, tmp));
    }
  }
  return found;
}

// Of this user, and of the kind expected: a link is never one.
bool is_own(const struct stat& info, bool socket) {
  if (info.st_uid != ::geteuid()) return false;
  return socket ? S_ISSOCK(info.st_mode) : S_ISREG(info.st_mode);
}

// `name` as it is in the discovery folder, never through a link.
bool is_own_entry(const shell::HeldFolder& folder, const std::string& name, bool socket) {
  auto status = shell::entry_status(folder, name);
  return status && is_own(*status, socket);
}

// The socket at the path a discovery file gives.
bool is_own_socket(const fs::path& socket) {
  struct stat info {};
  return ::lstat(socket.c_str(), &info) == 0 && is_own(info, true);
}

// The socket a discovery file names, when it is the one this session's
// socket is named: nothing else is ever removed on its word.
std::optional<fs::path> socket_named_by(const shell::HeldFolder& folder, const std::string& name,
                                        const std::string& session_id) {
  auto file = shell::open_bounded_entry(folder, name, kDiscoveryFileCap, Links::as_links);
  if (!file) return std::nullopt;
  auto text = file->read_rest();
  if (!text) return std::nullopt;
  auto record = json::parse(*text);
  if (!record || !record->is_object() || !record->contains("pipeName") || !(*record)["pipeName"].is_string()) {
    return std::nullopt;
  }
  const fs::path socket = (*record)["pipeName"].get<std::string>();
  if (!socket.is_absolute() || socket.filename() != control_socket_name(session_id)) return std::nullopt;
  return socket;
}

// What stopped the removal of the file or socket at `shown`, if anything;
// one already gone is removed.
std::optional<std::string> removal_failure(std::expected<void, int> removed, const fs::path& shown) {
  if (removed || removed.error() == ENOENT) return std::nullopt;
  return shown.string() + ": " + std::error_code(removed.error(), std::generic_category()).message();
}

std::expected<void, int> unlink_path(const fs::path& path) {
  if (::unlink(path.c_str()) != 0) return std::unexpected(errno);
  return {};
}

}  // namespace

std::vector<std::string> remove_control_leftovers(const fs::path& discovery_folder) {
  // A link in the folder's place is not ours: nothing is removed through it.
  auto opened = shell::HeldFolder::open_unfollowed(discovery_folder);
  if (!opened) return {opened.error()};
  if (!*opened) return {};  // no folder yet: nothing left behind
  const shell::HeldFolder& folder = **opened;
  auto names = shell::entry_names(folder, kLeftoverEntriesPerStart);
  if (!names) return {};  // the next start looks again
  std::vector<std::string> failures;
  for (const std::string& name : *names) {
    auto leftover = leftover_named(name);
    if (!leftover || leftover->pid == ::getpid() || !shell::process_is_gone(leftover->pid)) continue;
    if (!is_own_entry(folder, name, leftover->kind == Kind::socket)) continue;
    if (leftover->kind == Kind::discovery) {
      // The socket first: while the discovery file stays, a later start
      // still finds the socket through it.
      auto socket = socket_named_by(folder, name, leftover->session_id);
      if (socket && is_own_socket(*socket)) {
        if (auto failed = removal_failure(unlink_path(*socket), *socket)) {
          failures.push_back(*failed);
          continue;
        }
      }
    }
    if (auto failed = removal_failure(shell::remove_entry(folder, name), folder.shown(name))) {
      failures.push_back(*failed);
    }
  }
  return failures;
}

}  // namespace vrl::attached
