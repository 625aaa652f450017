/*
 * Turns one scanned archive into the record of a selectable source. preview_source_from_scan takes
 * names and key from the path, lists and counts from the scan's index, and the version from the
 * manifest or else the file name. It then reads the archive from disk for its MD5; a failure there
 * adds a warning and the record is still returned.
 */
#include "profiles/preview_source.h"

#include "platform/digest.h"
#include "platform/zip_archive.h"
#include "worldgen_core/sources/message_text.h"
#include "worldgen_core/sources/profile_folders.h"

namespace vrl::profiles {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kDigestBlockBytes = 64 * 1024;
constexpr std::string_view kVersionPrefix = "Implementation-Version:";

// "terrain-1.2.jar" gives "terrain-1.2". A name whose only dot comes first, such as ".jar", is
// kept whole, and "unknown" stands in for an empty one.
std::string file_stem_version(const fs::path& archive) {
  std::string name = wg::path_display_text(archive.filename());
  std::size_t dot = name.rfind('.');
  std::string stem = (dot == std::string::npos || dot == 0) ? name : name.substr(0, dot);
  return stem.empty() ? "unknown" : stem;
}

std::string_view trim_white_space(std::string_view text) {
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

}  // namespace

std::optional<std::string> manifest_implementation_version(std::string_view manifest) {
  while (!manifest.empty()) {
    std::size_t end = manifest.find('\n');
    std::string_view line = manifest.substr(0, end);
    // Advances past the line before any continue below, otherwise the loop would not end. The last
    // line may lack a newline.
    manifest = end == std::string_view::npos ? std::string_view() : manifest.substr(end + 1);
    if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    // The name must start the line and match in case. "Implementation-Version: 1.4 " gives "1.4";
    // a blank value lets the search go on to later lines.
    if (!line.starts_with(kVersionPrefix)) continue;
    std::string_view value = trim_white_space(line.substr(kVersionPrefix.size()));
    if (!value.empty()) return std::string(value);
  }
  return std::nullopt;
}

std::vector<std::string> collect_custom_dimensions(const std::vector<std::string>& dimension_ids) {
  std::vector<std::string> custom;
  for (const auto& id : dimension_ids) {
    if (id != "minecraft:overworld" && id != "minecraft:the_nether" && id != "minecraft:the_end") custom.push_back(id);
  }
  return custom;
}

NativeSourceProfilePreviewSource preview_source_from_scan(const fs::path& base_folder, const fs::path& archive,
                                                          std::string_view kind, ArchiveScan scan,
                                                          std::vector<std::string>& warnings) {
  const ArchiveWorldgenIndex& archive_index = scan.index;
  NativeSourceProfilePreviewSource source;
  source.relative_path = wg::relative_path_text(base_folder, archive);
  source.key = std::string(kind) + ":" + wg::source_key_path_text(base_folder, archive);
  source.name = archive.has_filename() ? wg::path_display_text(archive.filename()) : source.relative_path;
  source.kind = std::string(kind);
  source.namespaces.assign(archive_index.namespaces.begin(), archive_index.namespaces.end());
  source.dimensions.assign(archive_index.dimensions.begin(), archive_index.dimensions.end());
  // Namespaces are not counted. One dimension, two structures, one structure set and three biomes
  // make 7 entries, of which 3 are structure entries; the second figure is part of the first, so
  // the two must not be added.
  source.worldgen_entries = archive_index.dimensions.size() + archive_index.structures.size() +
                            archive_index.structure_sets.size() + archive_index.density_functions.size() +
                            archive_index.noises.size() + archive_index.biomes.size() +
                            archive_index.template_pools.size();
  source.structure_entries =
      archive_index.structures.size() + archive_index.structure_sets.size() + archive_index.template_pools.size();
  source.custom_dimensions = collect_custom_dimensions(source.dimensions);
  std::optional<std::string> manifest_version;
  if (scan.manifest) manifest_version = manifest_implementation_version(*scan.manifest);
  source.version = manifest_version.value_or(file_stem_version(archive));

  auto digest = digest::file_hex(digest::Algorithm::md5, archive, kDigestBlockBytes, kMaxArchiveFileBytes);
  if (digest) {
    source.content_fingerprint = "md5:" + *digest;
  } else {
    warnings.push_back(
        wg::fill_message("Could not hash {}: {}", {wg::path_display_text(archive), digest.error().cause}));
    // A fixed text keeps the field filled, but it is the same for every unreadable archive and
    // says nothing about equal content.
    source.content_fingerprint = "md5:unavailable";
  }
  return source;
}

}  // namespace vrl::profiles
