/*
 * Inspects a launcher instance folder and gathers its versions, mod count and worlds into one
 * scan. The place of mmc-pack.json decides first which folder is the game folder; mods, saves and
 * the top-level jar check then all work from that folder. Only a missing root is an error: an
 * unreadable pack file or folder just leaves its part of the scan empty. The client verdict comes
 * last because it draws on the counts and worlds found before it.
 */
#include "pregen/runner/instance_scan.h"

#include <algorithm>
#include <system_error>

#include "platform/bounded_read.h"
#include "platform/json_io.h"
#include "platform/utf8.h"

namespace vrl::pregen {

namespace fs = std::filesystem;

namespace {

struct PackVersions {
  std::optional<std::string> neoforge;
  std::optional<std::string> minecraft;
};

// The last "net.neoforged" and "net.minecraft" components decide; an
// unreadable file leaves both unknown.
PackVersions read_pack_versions(const fs::path& pack_file) {
  // Each early return below hands back this value with both versions still unset.
  PackVersions versions;
  auto bytes = read_bounded_file(pack_file, kMaxPackFileBytes);
  if (!bytes || !is_valid_utf8(*bytes)) return versions;
  json::ParseLimits limits;
  limits.max_bytes = kMaxPackFileBytes;
  limits.refuse_byte_order_mark = true;
  auto document = json::parse(*bytes, limits);
  if (!document || !document->is_object()) return versions;
  auto components = document->find("components");
  if (components == document->end() || !components->is_array()) return versions;
  for (const json::Json& component : *components) {
    if (!component.is_object()) continue;
    auto uid = component.find("uid");
    if (uid == component.end() || !uid->is_string()) continue;
    auto version = component.find("version");
    std::optional<std::string> text;
    // Stays unset when the version is absent or not a string. A later component with the same uid
    // then overwrites an earlier version with none.
    if (version != component.end() && version->is_string()) text = version->get<std::string>();
    if (*uid == "net.neoforged") versions.neoforge = text;
    if (*uid == "net.minecraft") versions.minecraft = text;
  }
  return versions;
}

// Changes A to Z only, whatever the locale; the bytes of multi-byte UTF-8 characters pass through
// untouched.
std::string lower_ascii(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

// Judges by name alone: "Foo.JAR" counts, and so does a folder with such a name.
bool names_jar(const fs::directory_entry& entry) {
  return lower_ascii(utf8_text_lossy(entry.path().filename().string())).ends_with(".jar");
}

// Calls `visit` with each readable entry of `folder`; nothing when it
// cannot be listed.
template <typename Visit>
void each_entry(const fs::path& folder, Visit visit) {
  // The error code overloads keep a missing folder from throwing; the visitor is then simply not
  // called.
  std::error_code error;
  fs::directory_iterator entries(folder, error);
  if (error) return;
  for (auto end = fs::directory_iterator(); entries != end; entries.increment(error)) {
    if (error) return;
    visit(*entries);
  }
}

}  // namespace

Result<MinecraftInstanceScan> inspect_instance_folder(const std::string& root_text) {
  const fs::path root(root_text);
  std::error_code error;
  if (root_text.empty() || !fs::is_directory(root, error)) return fail("instance folder does not exist: " + root_text);

  MinecraftInstanceScan scan;
  std::optional<fs::path> pack_file;
  fs::path game = root;
  // Three layouts are told apart. With the pack file in the root, the game folder is its
  // .minecraft; with the pack file one level up, the root is the game folder already; with
  // neither, the root is still used and the versions stay unknown.
  if (fs::is_regular_file(root / "mmc-pack.json", error)) {
    pack_file = root / "mmc-pack.json";
    game = root / ".minecraft";
  } else if (fs::is_regular_file(root / ".." / "mmc-pack.json", error)) {
    pack_file = root / ".." / "mmc-pack.json";
  }
  if (pack_file) {
    PackVersions versions = read_pack_versions(*pack_file);
    scan.neoforge_version = std::move(versions.neoforge);
    scan.minecraft_version = std::move(versions.minecraft);
  }

  each_entry(game / "mods", [&](const fs::directory_entry& entry) {
    // Stops at the largest 32-bit value instead of wrapping to zero.
    if (names_jar(entry) && scan.mod_count < UINT32_MAX) ++scan.mod_count;
  });
  each_entry(game / "saves", [&](const fs::directory_entry& entry) {
    std::error_code level_error;
    // A folder in saves counts as a world only if it holds a regular level.dat.
    if (!fs::is_regular_file(entry.path() / "level.dat", level_error)) return;
    const std::string name = utf8_text_lossy(entry.path().filename().string());
    scan.world_candidates.push_back({name, utf8_text_lossy((game / "saves" / entry.path().filename()).string())});
  });
  std::stable_sort(scan.world_candidates.begin(), scan.world_candidates.end(),
                   [](const InstanceWorld& a, const InstanceWorld& b) { return a.name < b.name; });
  bool jar_at_top = false;
  each_entry(game, [&](const fs::directory_entry& entry) { jar_at_top = jar_at_top || names_jar(entry); });
  // With 40 mods, two worlds and no jar at the top this is true; adding a server.jar beside the
  // mods folder makes it false, as does having no worlds or no mods.
  scan.client_instance = !jar_at_top && !scan.world_candidates.empty() && scan.mod_count > 0;
  return scan;
}

}  // namespace vrl::pregen
