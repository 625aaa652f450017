#include "worldgen_core/sources/profile_folders.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <system_error>

#ifndef VRL_DEV_PROJECT_DIR
#define VRL_DEV_PROJECT_DIR ""
#endif

namespace vrl::wg {

namespace fs = std::filesystem;

namespace {

bool exists_following_links(const fs::path& path) {
  std::error_code error;
  return fs::exists(fs::status(path, error));
}

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](unsigned char c) { return (c >= 'A' && c <= 'Z') ? c + 32 : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// The last component that is not empty ("mods" for "pack/mods/").
std::string last_component(const fs::path& path) {
  std::string last;
  for (const auto& part : path) {
    if (!part.empty()) last = part.native();
  }
  return last;
}

// Text after the last '.' of a name, when that '.' is not the first character.
std::optional<std::string_view> extension_of(std::string_view name) {
  std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  return name.substr(dot + 1);
}

// The bytes as UTF-8 text; each byte that does not start a valid sequence
// becomes what `invalid` makes of it.
template <typename Invalid>
std::string utf8_with(std::string_view bytes, Invalid invalid) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    const auto lead = static_cast<unsigned char>(bytes[i]);
    const std::size_t length = lead < 0x80 ? 1 : (lead & 0xE0) == 0xC0 ? 2 : (lead & 0xF0) == 0xE0 ? 3 : 4;
    const std::string_view sequence = bytes.substr(i, length);
    if (is_valid_utf8(sequence)) {
      out.append(sequence);
      i += length;
    } else {
      invalid(out, lead);
      i += 1;
    }
  }
  return out;
}

std::string utf8_or_replacement(std::string_view bytes) {
  return utf8_with(bytes, [](std::string& out, unsigned char) { out += "\xEF\xBF\xBD"; });
}

// Each invalid byte as "\x" and two hex digits. Keys never hold a '\'
// otherwise, so names that differ only in invalid bytes keep distinct keys,
// and a valid name's key is its text.
std::string utf8_with_escapes(std::string_view bytes) {
  return utf8_with(bytes, [](std::string& out, unsigned char byte) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    out += "\\x";
    out += kDigits[byte >> 4];
    out += kDigits[byte & 15];
  });
}

// The path below base, component by component, or the whole path when base
// is not a prefix of it; '\' read as '/', as the bytes it names.
std::string relative_path_bytes(const fs::path& base, const fs::path& path) {
  std::vector<std::string> base_parts;
  std::vector<std::string> path_parts;
  for (const auto& part : base) {
    if (!part.empty()) base_parts.push_back(part.native());
  }
  for (const auto& part : path) {
    if (!part.empty()) path_parts.push_back(part.native());
  }
  fs::path shown = path;
  bool below =
      base_parts.size() <= path_parts.size() && std::equal(base_parts.begin(), base_parts.end(), path_parts.begin());
  if (below) {
    shown.clear();
    for (std::size_t i = base_parts.size(); i < path_parts.size(); ++i) shown /= path_parts[i];
  }
  return replace_byte_in_text(shown.native(), '\\', '/');
}

void add_ancestors(const fs::path& start, std::vector<fs::path>& bases) {
  fs::path current = start;
  for (;;) {
    bases.push_back(current);
    fs::path parent = current.parent_path();
    if (parent.empty() || parent == current) return;
    current = parent;
  }
}

}  // namespace

fs::path development_project_folder() { return fs::path(VRL_DEV_PROJECT_DIR); }

fs::path resolve_existing_path(std::string_view text) {
  fs::path path{std::string(text)};
  if (exists_following_links(path) || path.is_absolute()) return path;
  std::vector<fs::path> bases;
  std::error_code error;
  fs::path working = fs::current_path(error);
  if (!error && !working.empty()) add_ancestors(working, bases);
  fs::path project = development_project_folder();
  if (!project.empty()) add_ancestors(project, bases);
  for (const auto& base : bases) {
    fs::path candidate = base / path;
    if (exists_following_links(candidate)) return candidate;
  }
  return path;
}

fs::path profile_subfolder(const fs::path& root, std::string_view name) {
  if (equals_ignoring_ascii_case(last_component(root), name)) return root;
  return root / std::string(name);
}

std::vector<fs::path> list_files_with_extension(const fs::path& folder, const std::vector<std::string>& extensions) {
  std::vector<fs::path> kept;
  std::error_code error;
  fs::directory_iterator it(folder, error);
  if (error) return kept;
  for (; it != fs::directory_iterator(); it.increment(error)) {
    if (error) break;
    const fs::path& path = it->path();
    std::error_code status_error;
    fs::file_status status = fs::status(path, status_error);
    if (status_error || !fs::exists(status) || fs::is_directory(status)) continue;
    std::string name = path.filename().native();
    auto extension = extension_of(name);
    if (!extension || !is_valid_utf8(*extension)) continue;
    bool wanted = std::any_of(extensions.begin(), extensions.end(),
                              [&](const std::string& e) { return equals_ignoring_ascii_case(*extension, e); });
    if (wanted) kept.push_back(path);
  }
  std::sort(kept.begin(), kept.end(),
            [](const fs::path& a, const fs::path& b) { return a.filename().native() < b.filename().native(); });
  return kept;
}

std::string path_display_text(const fs::path& path) { return utf8_or_replacement(path.native()); }

// A '\' byte is never part of a longer UTF-8 sequence, so reading it as
// '/' before or after the conversion gives the same text.
std::string relative_path_text(const fs::path& base, const fs::path& path) {
  return utf8_or_replacement(relative_path_bytes(base, path));
}

std::string source_key_path_text(const fs::path& base, const fs::path& path) {
  return utf8_with_escapes(relative_path_bytes(base, path));
}

bool is_extra_jar(const fs::path& path) { return path.filename().native().ends_with("-extra.jar"); }

std::vector<fs::path> collect_extra_jars(const fs::path& client_folder) {
  std::vector<fs::path> jars;
  std::error_code error;
  fs::directory_iterator it(client_folder, error);
  if (error) return jars;
  for (; it != fs::directory_iterator(); it.increment(error)) {
    if (error) break;
    std::error_code status_error;
    if (!fs::is_directory(fs::status(it->path(), status_error))) continue;
    for (auto& jar : list_files_with_extension(it->path(), {"jar"})) {
      if (is_extra_jar(jar)) jars.push_back(std::move(jar));
    }
  }
  return jars;
}

std::vector<SourceArchive> make_vanilla_client_extra_keys(const fs::path& root, const std::vector<fs::path>& jars) {
  std::vector<SourceArchive> sources;
  sources.reserve(jars.size());
  for (const auto& jar : jars) {
    sources.push_back({"vanilla_client_extra:" + source_key_path_text(root, jar), jar});
  }
  return sources;
}

std::string replace_byte_in_text(std::string_view text, char from, char to) {
  std::string out(text);
  std::replace(out.begin(), out.end(), from, to);
  return out;
}

}  // namespace vrl::wg
