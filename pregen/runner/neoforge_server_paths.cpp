/*
 * Works out where an instance's server belongs and whether a version is already there, looking at
 * the disk without changing it. One test decides "installed" throughout: the version's
 * launch-arguments file must be a regular file. The check after an installation, the reuse lookup
 * and the search of the candidate folders all go through it, so they cannot disagree.
 */
#include "pregen/runner/neoforge_server_paths.h"

#include <system_error>
#include <vector>

namespace vrl::pregen {

namespace fs = std::filesystem;

namespace {

// Plain ASCII ranges do not depend on the locale; slashes, spaces and bytes of non-ASCII
// characters fall outside them.
bool version_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-';
}

}  // namespace

Status check_neoforge_version(std::string_view version) {
  bool supported = !version.empty() && version != "." && version != "..";
  for (char c : version) supported = supported && version_char(c);
  if (!supported) return fail("unsupported NeoForge version: " + std::string(version));
  return {};
}

std::string neoforge_launch_args_file(std::string_view version) {
  return "libraries/net/neoforged/neoforge/" + std::string(version) + "/unix_args.txt";
}

Result<std::string> check_neoforge_installer_output(const fs::path& server_root, std::string_view version) {
  const std::string relative = neoforge_launch_args_file(version);
  std::error_code error;
  // A lookup that fails, as in a folder that may not be read, also counts as not installed.
  if (!fs::is_regular_file(server_root / relative, error)) {
    return fail("the NeoForge installer did not produce libraries/net/neoforged/neoforge/" + std::string(version) +
                "/unix_args.txt");
  }
  return relative;
}

std::optional<std::string> find_installed_neoforge(const fs::path& server_root, std::string_view version,
                                                   bool force_reinstall) {
  if (force_reinstall) return std::nullopt;
  auto installed = check_neoforge_installer_output(server_root, version);
  if (!installed) return std::nullopt;
  return *installed;
}

Result<NeoforgeServerDiscovery> resolve_provision_paths(const std::string& instance_root, std::string_view version) {
  if (auto checked = check_neoforge_version(version); !checked) return fail(checked.error());
  const fs::path root(instance_root);
  if (!root.is_absolute()) return fail("instance root must be absolute");
  // Component by component: a trailing separator and "." change nothing.
  std::vector<fs::path> parts;
  // "/srv/./world/" yields "srv", ".", "world" and an empty last part; "srv" and "world" are kept.
  for (const fs::path& part : root.relative_path()) {
    if (!part.empty() && part != ".") parts.push_back(part);
  }
  if (parts.empty()) return fail("instance root has no parent");
  const fs::path name = parts.back();
  // Only the last part is refused as "..", since it has to supply the name of the new folder.
  if (name == "..") return fail("instance root has no folder name");
  fs::path parent = root.root_path();
  // Leaves out the last part: "/srv/world" gives "/srv", and "/world" gives just "/".
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) parent /= parts[i];

  const fs::path single = parent / (name.string() + "-pregen-server");
  const fs::path per_version = parent / (name.string() + "-pregen-servers") / ("neoforge-" + std::string(version));
  // The single folder wins when both hold this version; another version installed in it does not
  // match, as the tested path contains the version.
  for (const fs::path& candidate : {single, per_version}) {
    if (auto installed = check_neoforge_installer_output(candidate, version)) {
      return NeoforgeServerDiscovery{candidate.string(), *installed, std::string(version), true};
    }
  }
  return NeoforgeServerDiscovery{per_version.string(), std::nullopt, std::string(version), false};
}

}  // namespace vrl::pregen
