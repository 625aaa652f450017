#include "pregen/runner/server_properties.h"

#include <sys/stat.h>

#include <cerrno>
#include <string>
#include <string_view>
#include <vector>

#include "platform/bounded_read.h"
#include "platform/shell/durable_write.h"
#include "platform/shell/exclusive_create.h"
#include "platform/shell/folder_lock.h"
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

constexpr char kName[] = "server.properties";

std::string in_place_cause(const shell::InPlaceError& error, const shell::HeldFolder& root) {
  switch (error.kind) {
    case shell::InPlaceFailure::system:
      return error.error == ELOOP ? shell::link_refusal(root, kName) : system_text(error.error);
    case shell::InPlaceFailure::not_the_file_read:
      return "another file took its place while it was being rewritten";
    case shell::InPlaceFailure::interrupted:
      return "interrupted";
  }
  return system_text(EINVAL);
}

std::string rewritten(const std::string& text) {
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
  return out;
}

}  // namespace

Status write_server_properties(const fs::path& server_root) {
  const std::string temp = std::string(kName) + ".tmp";
  // The file is read and written in the one folder held.
  auto root = shell::HeldFolder::open(server_root);
  if (!root) return fail(failed(system_text(root.error())));
  // Rewrites of one folder take turns, so one's clearing of what stopped
  // rewrites left never meets another's temporary. Where the file system
  // has no such lock they go on without it.
  const auto turn = shell::wait_for_folder_turn(*root);
  shell::remove_leftovers(*root, temp);

  // Only the regular file under the name is read, never what a link there
  // points at: its text would be written into the server folder. An
  // existing file that cannot be read is not replaced by the settings alone.
  auto file = shell::open_bounded_entry(*root, kName, kMaxServerPropertiesBytes, Links::as_links);
  if (!file) {
    if (file.error().system_error == ELOOP) return fail(failed(shell::link_refusal(*root, kName)));
    if (file.error().system_error != ENOENT) return fail(failed(file.error().cause));
    // A new file gets the usual owner and permissions.
    auto written = shell::replace_via_temporary(*root, kName, rewritten(""), temp);
    if (!written) return fail(failed(written.error().cause));
    return {};
  }
  auto text = file->read_rest();
  if (!text) return fail(failed(text.error().cause));
  struct stat read {};
  if (::fstat(file->descriptor(), &read) != 0) return fail(failed(system_text(errno)));
  const std::string out = rewritten(*text);

  // The rewrite ends as writing the file itself would: refused where the
  // program's user may not write it (the kernel's judgement, ACL included),
  // and the file keeps its other names, owner, group, bits, ACL and
  // attributes. A replacement keeps all that only for a file of one name
  // whose owner, group and attributes the new file can be given; anything
  // else gets the text written into the file itself.
  auto in_place = shell::InPlaceFile::open(*root, kName, read);
  if (!in_place) return fail(failed(in_place_cause(in_place.error(), *root)));
  if (read.st_nlink == 1) {
    auto replaced = shell::replace_via_temporary_keeping_file(*root, kName, out, temp, file->descriptor());
    if (!replaced) return fail(failed(replaced.error().cause));
    switch (*replaced) {
      case shell::KeptReplacement::made:
        return {};
      case shell::KeptReplacement::not_made:
        break;
    }
  }
  if (auto written = in_place->write_text(out); !written) return fail(failed(in_place_cause(written.error(), *root)));
  return {};
}

}  // namespace vrl::pregen
