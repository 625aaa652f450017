#include "pregen/runner/server_properties.h"

#include <cerrno>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/bounded_read.h"
#include "platform/shell/durable_write.h"
#include "platform/shell/in_place_write.h"
#include "platform/system_text.h"

namespace vrl::pregen {

namespace fs = std::filesystem;

namespace {

struct Setting {
  std::string_view key;
  std::string_view value;
};

// online-mode=false lets any name join, so the server listens on the
// loopback interface only.
constexpr Setting kSettings[] = {
    {"max-tick-time", "-1"}, {"sync-chunk-writes", "false"}, {"online-mode", "false"},
    {"view-distance", "10"}, {"simulation-distance", "4"},   {"server-ip", "127.0.0.1"},
};

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

std::string_view trim(std::string_view text) {
  while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
  return text;
}

// Lines are handled as bytes, so a file that is not UTF-8 keeps every line
// it does not set, byte for byte.
bool line_sets(std::string_view line, std::string_view key) {
  std::string_view trimmed = trim(line);
  if (trimmed.starts_with('#')) return false;
  return trim(line.substr(0, line.find('='))) == key;
}

std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) {
      lines.push_back(text.substr(start));
      break;
    }
    std::size_t stop = end > start && text[end - 1] == '\r' ? end - 1 : end;
    lines.push_back(text.substr(start, stop - start));
    start = end + 1;
  }
  return lines;
}

std::string failed(std::string_view cause) { return "could not write server.properties: " + std::string(cause); }

}  // namespace

Status write_server_properties(const fs::path& server_root) {
  constexpr char kName[] = "server.properties";
  // The file is read and replaced in the one folder held.
  auto root = shell::HeldFolder::open(server_root);
  if (!root) return fail(failed(system_text(root.error())));
  std::string text;
  // A new file gets the usual owner and permissions. A rewritten one stays
  // whose it was: its owner, its group and exactly its read, write and
  // execute bits, whatever the program's umask, so a file kept private for
  // its rcon.password stays private and one shared with a group stays shared.
  // Set-id and sticky bits are not carried onto a file the program makes.
  std::optional<shell::FileOwnership> kept;
  // Only the regular file under the name is read, never what a link there
  // points at: its text would be written into the server folder. An
  // existing file that cannot be read is not replaced by the settings alone.
  auto file = shell::open_bounded_entry(*root, kName, kMaxServerPropertiesBytes, Links::as_links);
  if (file) {
    kept = shell::FileOwnership{file->owner(), file->group(), file->permissions() & 0777u};
    auto bytes = file->read_rest();
    if (!bytes) return fail(failed(bytes.error().cause));
    text = std::move(*bytes);
  } else if (file.error().system_error == ELOOP) {
    return fail(failed(shell::link_refusal(*root, kName)));
  } else if (file.error().system_error != ENOENT) {
    return fail(failed(file.error().cause));
  }
  std::vector<std::string> lines = split_lines(text);
  for (const Setting& setting : kSettings) {
    std::string line = std::string(setting.key) + "=" + std::string(setting.value);
    bool replaced = false;
    for (auto& existing : lines) {
      if (line_sets(existing, setting.key)) {
        existing = std::move(line);
        replaced = true;
        break;
      }
    }
    if (!replaced) lines.push_back(std::move(line));
  }
  std::string out;
  for (const auto& line : lines) {
    out += line;
    out += '\n';
  }
  const std::string temp = std::string(kName) + ".tmp";
  if (!kept) {
    auto written = shell::replace_via_temporary(*root, kName, out, temp);
    if (!written) return fail(failed(written.error().cause));
    return {};
  }
  auto replaced = shell::replace_via_temporary_keeping_owner(*root, kName, out, temp, *kept);
  if (!replaced) return fail(failed(replaced.error().cause));
  switch (*replaced) {
    case shell::OwnedReplacement::made:
      return {};
    case shell::OwnedReplacement::not_given:
      // The program's user may not give a file to that owner and group (a
      // file of another account, writable through a shared group): the text
      // goes into the file itself, which stays theirs.
      if (auto written = shell::write_into_existing_file(*root, kName, out); !written) {
        if (written.error() == ELOOP) return fail(failed(shell::link_refusal(*root, kName)));
        return fail(failed(system_text(written.error())));
      }
      return {};
  }
  return {};
}

}  // namespace vrl::pregen
