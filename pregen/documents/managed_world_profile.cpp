/*
 * Loads a registered world's profile and hands it out only after its two roots have passed the
 * checks, and turns relative runtime paths into paths under the server root. The root checks and
 * the ".." check work on path text; launch files get a further check with links resolved. Failures
 * come back as messages, and nothing is written here.
 */
#include "pregen/documents/managed_world_profile.h"

#include <vector>

#include "platform/utf8.h"
#include "pregen/documents/file_kind.h"
#include "pregen/documents/pregen_control_store.h"
#include "pregen/documents/resolved_path.h"

namespace vrl::pregen {

namespace fs = std::filesystem;

namespace {

// Folding "." and ".." and dropping the empty last part makes "/srv/a/" and "/srv/b/../a" give the
// same list: "/", "srv", "a". The root counts as a component.
std::vector<std::string> components(const fs::path& path) {
  std::vector<std::string> out;
  for (const auto& part : path.lexically_normal()) {
    if (!part.empty()) out.push_back(part.native());
  }
  return out;
}

}  // namespace

// Text of white space alone counts as missing, but text that passes is returned untrimmed. The
// contains test must come before object[name], which needs an existing key on a const object.
Result<std::string> require_managed_text(const json::Json& object, std::string_view key) {
  const std::string name(key);
  if (object.is_object() && object.contains(name)) {
    const json::Json& value = object[name];
    if (value.is_string() && !trim_unicode_white_space(value.get_ref<const std::string&>()).empty()) {
      return value.get<std::string>();
    }
  }
  return fail("managed " + name + " missing");
}

// Compares whole components, so "/srv/mc2" is not under "/srv/mc" although the text begins the
// same. Equal paths count as under. Links are not followed.
bool path_lies_under(const fs::path& inner, const fs::path& outer) {
  auto inner_parts = components(inner);
  auto outer_parts = components(outer);
  if (outer_parts.size() > inner_parts.size()) return false;
  for (std::size_t i = 0; i < outer_parts.size(); ++i) {
    if (inner_parts[i] != outer_parts[i]) return false;
  }
  return true;
}

Status check_managed_world_roots(const json::Json& profile, const fs::path& server_root, const fs::path& world_root) {
  if (!server_root.is_absolute() || !world_root.is_absolute()) return fail("managed roots must be absolute");
  // A world under the server root, or equal to it, needs no further test; the flag and level.dat
  // matter only for a world elsewhere.
  if (path_lies_under(world_root, server_root)) return {};
  // Each type is tested before the value is read, so a missing or non-boolean flag counts as not
  // external.
  bool external = profile.is_object() && profile.contains("externalWorld") && profile["externalWorld"].is_boolean() &&
                  profile["externalWorld"].get<bool>();
  if (!external) return fail("managed world must stay under the server root unless the profile marks it external");
  if (!names_regular_file(world_root / "level.dat")) return fail("external managed world must contain level.dat");
  // The path "/" has one component and so no parent; as a world root it would hold every absolute
  // path.
  bool has_parent = components(world_root).size() > 1;
  // With the world at "/srv" and the server at "/srv/mc", the server's files would be part of the
  // world folder.
  if (path_lies_under(server_root, world_root) || !has_parent) {
    return fail("external managed world must not contain the server root");
  }
  return {};
}

bool relative_path_escapes(std::string_view relative) {
  if (relative.starts_with('/') || relative.starts_with('\\')) return true;
  // A drive prefix ("C:") as the page's own platform writes it.
  if (relative.size() >= 2 && relative[1] == ':' &&
      ((relative[0] >= 'A' && relative[0] <= 'Z') || (relative[0] >= 'a' && relative[0] <= 'z'))) {
    return true;
  }
  // Either separator counts when looking for "..".
  std::size_t start = 0;
  // In "mods/.." the first round sees "mods" and the second, from index 5, sees "..". Only a whole
  // segment counts, so "a..b" passes. The bound keeps start within the text, as substr requires; a
  // trailing separator just gives an empty last segment.
  while (start <= relative.size()) {
    std::size_t end = relative.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = relative.size();
    if (relative.substr(start, end - start) == "..") return true;
    start = end + 1;
  }
  return false;
}

Result<fs::path> resolve_under_server_root(const fs::path& server_root, std::string_view relative) {
  // Must precede the join: an absolute right-hand side would replace the server root instead of
  // extending it.
  if (relative_path_escapes(relative)) return fail("managed runtime path escaped server root");
  return server_root / fs::path(std::string(relative));
}

Result<fs::path> resolve_launch_file_under_server_root(const fs::path& server_root, std::string_view relative) {
  auto joined = resolve_under_server_root(server_root, relative);
  if (!joined) return joined;
  // Java reads what a link points at: a link inside the server folder to a
  // file outside it leaves the folder as surely as "..".
  auto root = resolve_as_far_as_exists(server_root);
  // The root is resolved as well, since a server folder reached through a link would otherwise not
  // match its own files.
  auto resolved = resolve_as_far_as_exists(*joined);
  if (!root || !resolved || !lies_under(*resolved, *root)) return fail("managed runtime path escaped server root");
  // The joined path is returned, not the resolved one, so links within the folder stay in it.
  return joined;
}

Result<ManagedWorldProfile> load_managed_world_profile(const fs::path& app_folder, std::string_view profile_id) {
  auto loaded = load_pregen_document(app_folder, PregenDocumentKind::managed_world, profile_id);
  if (!loaded) return fail(loaded.error());
  // A load that succeeds without a document means an unknown id, which gets its own message apart
  // from a failed load.
  if (!*loaded) return fail("managed world profile is not registered");
  ManagedWorldProfile profile{std::move(**loaded), {}, {}};
  auto server_root = require_managed_text(profile.document, "serverRoot");
  if (!server_root) return fail(server_root.error());
  auto world_root = require_managed_text(profile.document, "worldRoot");
  if (!world_root) return fail(world_root.error());
  profile.server_root = fs::path(*server_root);
  profile.world_root = fs::path(*world_root);
  // The last step before the profile is returned, so a caller that receives one can rely on both
  // roots being absolute and on the placement rules having held at load time.
  if (auto roots = check_managed_world_roots(profile.document, profile.server_root, profile.world_root); !roots) {
    return fail(roots.error());
  }
  return profile;
}

}  // namespace vrl::pregen
