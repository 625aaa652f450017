/*
 * Lists the jars of a mods folder and decides for each whether it goes onto the server. A jar is
 * opened for its TOML metadata first; only when that gives no decision is its lower-cased file
 * name held against the known client prefixes, and a jar that matches none counts as server-side.
 * Trouble inside a single jar therefore never fails the listing, it only moves the decision on to
 * the name.
 */
#include "pregen/runner/server_mod_classification.h"

#include <toml++/toml.h>

#include <algorithm>
#include <system_error>

#include "platform/utf8.h"
#include "platform/zip_archive.h"

namespace vrl::pregen {

namespace fs = std::filesystem;

namespace {

// Mod metadata is a few kilobytes; more is not metadata.
constexpr std::size_t kMaxModMetadataBytes = 1u << 20;
// Only the metadata entries are read from a jar.
constexpr std::uint64_t kModMetadataReadBudget = 2 * kMaxModMetadataBytes;

// Only A to Z change, so the locale has no say and the bytes of UTF-8 letters stay as they are.
std::string ascii_lower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
}

// A listed name as text: bytes that are not UTF-8 become U+FFFD.
std::string name_as_text(const std::string& bytes) { return utf8_text_lossy(bytes); }

// The metadata text to parse: the first of the two files that exists and
// reads whole as UTF-8.
std::optional<std::string> metadata_text(const ZipArchive& archive) {
  for (const char* name : {"META-INF/neoforge.mods.toml", "META-INF/mods.toml"}) {
    auto index = archive.find_entry(name);
    if (!index) continue;
    auto text = archive.read_entry(*index, kMaxModMetadataBytes);
    // A file that cannot be read or is not UTF-8 does not end the search; the next name is tried.
    // An empty one does end it, and the caller takes it as no decision.
    if (!text || !is_valid_utf8(*text)) continue;
    return std::move(*text);
  }
  return std::nullopt;
}

// A boolean at the top level wins over the one in the first [[mods]] table; later tables are not
// looked at. value_exact takes real booleans only, so clientSideOnly = "true" gives no decision.
std::optional<bool> decision_of(const toml::table& document) {
  if (auto top = document["clientSideOnly"].value_exact<bool>()) return *top;
  const toml::array* mods = document["mods"].as_array();
  if (mods == nullptr || mods->empty()) return std::nullopt;
  const toml::table* first = (*mods)[0].as_table();
  if (first == nullptr) return std::nullopt;
  return (*first)["clientSideOnly"].value_exact<bool>();
}

ModCandidate classify(std::string file_name, const fs::path& jar) {
  // A declaration outranks the name: a sodium jar that declares clientSideOnly = false goes to the
  // server.
  if (auto client_only = declared_client_side_only(jar)) {
    if (*client_only) return {std::move(file_name), false, "The mod declares itself client-only."};
    return {std::move(file_name), true, "The mod declares server support."};
  }
  const std::string lower = ascii_lower(file_name);
  for (std::string_view prefix : kKnownClientModPrefixes) {
    if (lower.starts_with(prefix)) {
      return {std::move(file_name), false,
              "Known client-side mod (" + std::string(prefix) + "); would stop the server from booting."};
    }
  }
  return {std::move(file_name), true, "Treated as server-side."};
}

}  // namespace

fs::path instance_mods_folder(const fs::path& instance_root) {
  std::error_code error;
  const fs::path direct = instance_root / "mods";
  // With the error code passed, a folder that is missing or cannot be reached answers false
  // instead of throwing.
  if (fs::is_directory(direct, error)) return direct;
  return instance_root / ".minecraft/mods";
}

std::optional<bool> declared_client_side_only(const fs::path& jar) {
  auto archive = ZipArchive::open_file(jar, ZipReadBudget(kModMetadataReadBudget, 2));
  if (!archive) return std::nullopt;
  auto text = metadata_text(*archive);
  if (!text || text->empty()) return std::nullopt;
  // The library reports a syntax error by throwing; it ends here.
  try {
    return decision_of(toml::parse(*text));
  } catch (const toml::parse_error&) {
    return std::nullopt;
  }
}

Result<std::vector<ModCandidate>> classify_server_mods(const fs::path& folder) {
  std::error_code error;
  if (!fs::is_directory(folder, error)) return fail("mods folder does not exist: " + folder.string());
  fs::directory_iterator entries(folder, error);
  if (error) return fail(error.message());
  std::vector<ModCandidate> rows;
  for (; entries != fs::directory_iterator(); entries.increment(error)) {
    if (error) break;
    const std::string name = name_as_text(entries->path().filename().string());
    if (!ascii_lower(name).ends_with(".jar")) continue;
    // The row carries the readable name, while the jar is opened by its real path, so a name that
    // is not UTF-8 still opens.
    rows.push_back(classify(name, entries->path()));
  }
  // Two names can become the same text once bad bytes are replaced; a stable sort keeps such rows
  // in listing order.
  std::stable_sort(rows.begin(), rows.end(),
                   [](const ModCandidate& a, const ModCandidate& b) { return a.file_name < b.file_name; });
  return rows;
}

bool is_safe_mod_file_name(std::string_view name) {
  return name.find_first_of("/\\:") == std::string_view::npos && name.find("..") == std::string_view::npos;
}

}  // namespace vrl::pregen
