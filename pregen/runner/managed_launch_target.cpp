/*
 * Picks what the Java runtime is to start and builds the arguments for it. The resolver turns the
 * profile's runtime section into a target, a kind with a checked path. The builder takes that
 * target with a heap size and a world root; the kind decides how the path is passed. The world
 * root is split into its parent and its own name, because the server takes the two separately.
 */
#include "pregen/runner/managed_launch_target.h"

#include <string_view>

#include "platform/json_io.h"
#include "platform/utf8.h"
#include "pregen/documents/file_kind.h"
#include "pregen/documents/managed_world_profile.h"

namespace vrl::pregen {

namespace fs = std::filesystem;

namespace {

bool is_blank(std::string_view text) { return trim_unicode_white_space(text).empty(); }

// The world root without trailing separators, so "/srv/world/" names the
// folder "world" as "/srv/world" does.
fs::path without_trailing_separators(const fs::path& path) {
  // At least one character stays, so "/" remains the root, while "/srv/world//" becomes
  // "/srv/world". With a separator left at the end, filename() would be empty.
  std::string text = path.native();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return fs::path(text);
}

}  // namespace

Result<ManagedLaunchTarget> resolve_managed_launch_target(const json::Json& runtime, const fs::path& server_root) {
  auto args_file = runtime.is_object() ? runtime.find("launchArgsFile") : runtime.end();
  // The type is tested before the text is taken by reference. A launchArgsFile that is absent,
  // blank or not a string leads on to the jar; once a text is given, a failure with it is final.
  if (args_file != runtime.end() && args_file->is_string() && !is_blank(args_file->get_ref<const std::string&>())) {
    const std::string& stored = args_file->get_ref<const std::string&>();
    auto path = resolve_launch_file_under_server_root(server_root, stored);
    if (!path) return fail(path.error());
    if (!names_regular_file(*path)) return fail("managed server launch argument file is missing: " + stored);
    return ManagedLaunchTarget{ManagedLaunchTarget::Kind::argument_file, std::move(*path)};
  }
  auto jar = require_managed_text(runtime, "serverJar");
  if (!jar) return fail(jar.error());
  auto path = resolve_launch_file_under_server_root(server_root, *jar);
  if (!path) return fail(path.error());
  if (!names_regular_file(*path)) return fail("managed server JAR is missing");
  return ManagedLaunchTarget{ManagedLaunchTarget::Kind::server_jar, std::move(*path)};
}

Result<std::vector<std::string>> build_server_launch_args(const ManagedLaunchTarget& target, std::uint64_t heap_mib,
                                                          const fs::path& world_root) {
  // Options for the Java runtime have to precede -jar, because what follows the jar is passed to
  // the server.
  std::vector<std::string> args = {"-Xmx" + std::to_string(heap_mib) + "M"};
  switch (target.kind) {
    case ManagedLaunchTarget::Kind::argument_file:
      args.push_back("@" + target.path.string());
      break;
    case ManagedLaunchTarget::Kind::server_jar:
      args.push_back("-jar");
      args.push_back(target.path.string());
      break;
  }
  args.push_back("nogui");
  const fs::path world = without_trailing_separators(world_root);
  // The root folder "/" stops here, as it has no parent to serve as the universe.
  if (!world.has_relative_path()) return fail("managed world root has no parent directory");
  const fs::path name = world.filename();
  // "." and ".." are refused because they point at a folder without naming it.
  if (name.empty() || name == "." || name == ".." || !is_valid_utf8(name.native())) {
    return fail("managed world root has no folder name");
  }
  args.push_back("--universe");
  // For /srv/world the universe is /srv and the world is "world".
  args.push_back(world.parent_path().string());
  args.push_back("--world");
  args.push_back(name.string());
  return args;
}

}  // namespace vrl::pregen
