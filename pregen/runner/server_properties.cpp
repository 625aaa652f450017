#include "pregen/runner/server_properties.h"

#include <cerrno>
#include <string>
#include <string_view>
#include <vector>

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

constexpr char kName[] = "server.properties";

std::string in_place_cause(const shell::InPlaceError& error, const shell::HeldFolder& root) {
  switch (error.kind) {
    case shell::InPlaceFailure::system:
      return system_text(error.error);
    case shell::InPlaceFailure::link:
      return shell::link_refusal(root, kName);
    case shell::InPlaceFailure::not_regular_file:
      return "not a regular file";
    case shell::InPlaceFailure::too_large:
      return std::to_string(error.size) + " bytes, more than the " + std::to_string(kMaxServerPropertiesBytes) +
             " allowed";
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
  auto root = shell::HeldFolder::open(server_root);
  if (!root) return fail(failed(system_text(root.error())));
  // The text goes into the file itself, read and written through one
  // descriptor: nothing of the file changes but its text, and the answer is
  // the one writing the file gives. An existing file that cannot be read is
  // not cut down to the settings alone.
  auto file = shell::InPlaceFile::open(*root, kName, kMaxServerPropertiesBytes);
  if (!file) return fail(failed(in_place_cause(file.error(), *root)));
  auto text = file->read_text();
  if (!text) return fail(failed(in_place_cause(text.error(), *root)));
  if (auto written = file->write_text(rewritten(*text)); !written) {
    return fail(failed(in_place_cause(written.error(), *root)));
  }
  return {};
}

}  // namespace vrl::pregen
