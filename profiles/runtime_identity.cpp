/*
 * Works out which game and loader version a profile runs by looking for mmc-pack.json upwards from
 * the profile and picking two components out of it. The path from find_mmc_pack goes to
 * read_runtime_identity, which starts from the defaults and replaces a version only when
 * mmc_component_version finds a text for it. No step fails outwards: the worst outcome is the
 * defaults with a warning.
 */
#include "profiles/runtime_identity.h"

#include <system_error>

#include "platform/bounded_read.h"
#include "platform/json_io.h"
#include "worldgen_core/sources/message_text.h"
#include "worldgen_core/sources/profile_folders.h"

namespace vrl::profiles {

namespace fs = std::filesystem;

namespace {

bool is_regular_file_following_links(const fs::path& path) {
  std::error_code error;
  return fs::is_regular_file(fs::status(path, error));
}

}  // namespace

std::optional<fs::path> find_mmc_pack(const fs::path& profile_path) {
  std::error_code error;
  // A path that cannot be examined counts as no folder, so its parent is searched; a bare relative
  // file name has an empty parent and gives nothing.
  fs::path folder = fs::is_directory(fs::status(profile_path, error)) ? profile_path : profile_path.parent_path();
  if (folder.empty()) return std::nullopt;
  // Four levels are the start and three ancestors: from /a/b/c/d/e the search looks in e, d, c and
  // b.
  for (int level = 0; level < 4; ++level) {
    fs::path candidate = folder / "mmc-pack.json";
    if (is_regular_file_following_links(candidate)) return candidate;
    // The parent of a root is the root itself, and a relative path ends in an empty one; both end
    // the walk.
    fs::path parent = folder.parent_path();
    if (parent.empty() || parent == folder) break;
    folder = parent;
  }
  return std::nullopt;
}

std::optional<std::string> mmc_component_version(const json::Json& components, std::string_view uid) {
  if (!components.is_array()) return std::nullopt;
  for (const auto& component : components) {
    if (!component.is_object()) continue;
    auto found_uid = component.find("uid");
    if (found_uid == component.end() || !found_uid->is_string() || found_uid->get_ref<const std::string&>() != uid) {
      continue;
    }
    auto version = component.find("version");
    // A matching component without a version text does not end the search; a later one with the
    // same uid may still supply it.
    if (version == component.end() || !version->is_string()) continue;
    return version->get<std::string>();
  }
  return std::nullopt;
}

RuntimeIdentityRead read_runtime_identity(const std::optional<fs::path>& mmc_pack) {
  RuntimeIdentityRead read{
      {std::string(kDefaultMinecraftVersion), std::string(kLoaderId), std::string(kUnknownLoaderVersion)},
      std::nullopt};
  if (!mmc_pack) return read;
  // Gathers read, encoding and syntax failures into one result; the warning names just the file,
  // not the cause.
  auto parsed = [&]() -> Result<json::Json> {
    auto text = read_bounded_file(*mmc_pack, kMaxMmcPackBytes);
    if (!text) return fail(text.error().message());
    if (!wg::is_valid_utf8(*text)) return fail("not valid UTF-8");
    json::ParseLimits limits;
    limits.max_bytes = kMaxMmcPackBytes;
    limits.max_depth = 64;
    limits.refuse_byte_order_mark = true;
    return json::parse(*text, limits);
  }();
  if (!parsed) {
    read.warning = wg::fill_message("Could not parse runtime identity from {}.", {wg::path_display_text(*mmc_pack)});
    return read;
  }
  // The empty array stays when "components" is absent or no array, so both lookups find nothing
  // and the defaults remain without a warning.
  json::Json components = json::Json::array();
  if (parsed->is_object()) {
    auto found = parsed->find("components");
    if (found != parsed->end() && found->is_array()) components = *found;
  }
  if (auto version = mmc_component_version(components, "net.minecraft")) read.identity.minecraft_version = *version;
  if (auto version = mmc_component_version(components, "net.neoforged")) read.identity.loader_version = *version;
  return read;
}

}  // namespace vrl::profiles
