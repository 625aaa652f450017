#include "app/update/archive_entry_path.h"

namespace vrl::update {

namespace {

bool is_separator(char c) { return c == '/' || c == '\\'; }

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

enum class Prefix {
  none,
  drive,          // "C:": relative to that drive's current folder unless a root follows
  implicit_root,  // "\\server\share", "\\?\...", "\\.\device": always absolute
};

// The text up to the next separator.
std::string_view component_at(std::string_view text) {
  std::size_t end = 0;
  while (end < text.size() && !is_separator(text[end])) ++end;
  return text.substr(0, end);
}

struct ParsedPrefix {
  Prefix kind = Prefix::none;
  std::size_t length = 0;
};

ParsedPrefix parse_prefix(std::string_view name) {
  if (name.size() >= 2 && is_separator(name[0]) && is_separator(name[1])) {
    const std::string_view rest = name.substr(2);
    // Verbatim ("\\?\") and device ("\\.\") prefixes.
    if (rest.size() >= 2 && (rest[0] == '?' || rest[0] == '.') && is_separator(rest[1])) {
      const std::string_view first = component_at(rest.substr(2));
      return {Prefix::implicit_root, 4 + first.size()};
    }
    // A network share needs both a server and a share name.
    const std::string_view server = component_at(rest);
    const std::size_t after_server = 2 + server.size();
    if (server.empty() || after_server >= name.size()) return {};
    const std::string_view share = component_at(name.substr(after_server + 1));
    if (share.empty()) return {};
    return {Prefix::implicit_root, after_server + 1 + share.size()};
  }
  if (name.size() >= 2 && is_ascii_letter(name[0]) && name[1] == ':') return {Prefix::drive, 2};
  return {};
}

}  // namespace

Status check_archive_entry_path(std::string_view name) {
  const ParsedPrefix prefix = parse_prefix(name);
  const std::string_view after_prefix = name.substr(prefix.length);
  const bool has_root = !after_prefix.empty() && is_separator(after_prefix[0]);
  if (name.empty() || prefix.kind == Prefix::implicit_root || (prefix.kind == Prefix::drive && has_root)) {
    return fail("Archive path is empty or absolute");
  }
  constexpr std::string_view kTraversal = "Archive path contains traversal or a platform prefix";
  if (prefix.kind == Prefix::drive || has_root) return fail(std::string(kTraversal));
  std::string_view rest = after_prefix;
  bool first = true;
  while (!rest.empty()) {
    const std::string_view component = component_at(rest);
    rest.remove_prefix(component.size());
    if (!rest.empty()) rest.remove_prefix(1);
    if (component == "..") return fail(std::string(kTraversal));
    // Only a leading "." is a component of its own; inner ones vanish.
    if (component == "." && first) return fail(std::string(kTraversal));
    if (!component.empty()) first = false;
  }
  return {};
}

}  // namespace vrl::update
