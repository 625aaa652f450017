/*
 * Builds the summary of a profile path, either a folder or a single archive. Each archive passes
 * through ScanState, which shares one read budget and gathers the index, colours, warnings and
 * sources of the whole profile. Only after the last archive are the counts taken from that index
 * and the fingerprint made from the counts; then the gathered state is moved into the summary, so
 * these steps must keep their order. The error returned is for a path that does not exist or whose
 * status cannot be read.
 */
#include "profiles/profile_scan.h"

#include <system_error>
#include <vector>

#include "profiles/archive_worldgen_index.h"
#include "profiles/preview_source.h"
#include "profiles/runtime_identity.h"
#include "worldgen_core/sources/message_text.h"
#include "worldgen_core/sources/profile_folders.h"

namespace vrl::profiles {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kUnnamedProfile = "Imported source profile";

// The last named component ("mods" for "pack/mods/" and "pack/mods/."); a
// root or a path ending in ".." has none.
std::string profile_name(const fs::path& resolved) {
  fs::path name;
  // relative_path leaves out the root, so "/" yields no parts and gets the fallback name. A
  // trailing slash yields an empty part, which is skipped, while ".." is kept and rejected after
  // the loop.
  for (const auto& part : resolved.relative_path()) {
    if (!part.empty() && part != ".") name = part;
  }
  if (name.empty() || name == "..") return std::string(kUnnamedProfile);
  return wg::path_display_text(name);
}

std::string lower_ascii(std::string text) {
  for (char& c : text) {
    // Independent of the locale: 'Z' (90) becomes 'z' (122), and bytes outside A to Z, including
    // those of multi-byte UTF-8 characters, stay as they are.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  }
  return text;
}

// The extension as text folded to lower case; nothing when absent or not UTF-8.
std::optional<std::string> lower_extension(const fs::path& file) {
  std::string name = file.filename().native();
  std::size_t dot = name.rfind('.');
  // A leading dot alone marks a hidden name, not an extension: ".jar" has none, while "NEW.ZIP"
  // gives "zip".
  if (dot == std::string::npos || dot == 0) return std::nullopt;
  std::string extension = name.substr(dot + 1);
  if (!wg::is_valid_utf8(extension)) return std::nullopt;
  return lower_ascii(std::move(extension));
}

struct ScanState {
  // Every archive of the profile is read within this one budget.
  ZipReadBudget budget = ZipReadBudget::for_profile();
  // Passed to every scan_archive call and so covers the whole profile; the index inside an
  // ArchiveScan is what a single source's own figures come from.
  ArchiveWorldgenIndex index;
  NativeBiomeColorModes colors;
  std::vector<std::string> warnings;
  std::vector<NativeSourceProfilePreviewSource> sources;

  void add_archive(const fs::path& base, const fs::path& archive, std::string_view kind) {
    // One opening of the archive serves the index and the manifest.
    ArchiveScan scan = scan_archive(archive, budget, index, colors, warnings);
    sources.push_back(preview_source_from_scan(base, archive, kind, std::move(scan), warnings));
  }
};

// Made of the path and the counts alone. An archive whose bytes change while all counts stay equal
// leaves this text as it was; the sources' MD5 values reflect such a change. Altering a label or
// the order here changes the fingerprint of every profile.
std::string fingerprint_text(const std::string& source_path, const NativeSourceProfileInventoryCounts& c) {
  auto n = [](std::uint64_t value) { return std::to_string(value); };
  return "profile-summary:1.21.1:" + source_path + ":mods=" + n(c.mods) + ":datapacks=" + n(c.datapacks) +
         ":resourcepacks=" + n(c.resourcepacks) + ":configs=" + n(c.configs) + ":namespaces=" + n(c.namespaces) +
         ":dimensions=" + n(c.dimensions) + ":structures=" + n(c.structures) +
         ":structure_sets=" + n(c.structure_sets) + ":density_functions=" + n(c.density_functions) +
         ":noises=" + n(c.noises) + ":biomes=" + n(c.biomes) + ":template_pools=" + n(c.template_pools);
}

}  // namespace

namespace {

std::uint64_t count_entries(const fs::path& folder, bool regular_files_only) {
  std::uint64_t count = 0;
  std::error_code error;
  fs::directory_iterator it(folder, error);
  // A missing or unreadable folder counts as empty.
  if (error) return 0;
  // The error_code form of increment does not throw; when it fails, the entries counted so far are
  // returned.
  for (; it != fs::directory_iterator(); it.increment(error)) {
    if (error) break;
    std::error_code status_error;
    // status follows symbolic links, so a link to a regular file counts as a file.
    fs::file_status status = fs::status(it->path(), status_error);
    if (status_error) continue;
    if (!regular_files_only || fs::is_regular_file(status)) ++count;
  }
  return count;
}

}  // namespace

std::uint64_t count_folder_files(const fs::path& folder) { return count_entries(folder, true); }
std::uint64_t count_folder_entries(const fs::path& folder) { return count_entries(folder, false); }

Result<NativeSourceProfileSummary> build_source_profile_summary(std::string_view profile_path) {
  const fs::path resolved = wg::resolve_existing_path(profile_path);
  const std::string shown_path = wg::path_display_text(resolved);
  std::error_code error;
  fs::file_status status = fs::status(resolved, error);
  if (error || !fs::exists(status)) return fail(wg::fill_message("Profile path does not exist: {}", {shown_path}));
  const bool is_folder = fs::is_directory(status);

  NativeSourceProfileSummary summary;
  summary.profile_name = profile_name(resolved);
  summary.source_path = shown_path;
  summary.source_kind = is_folder ? NativeSourceProfileKind::directory : NativeSourceProfileKind::file;

  ScanState scan;
  RuntimeIdentityRead identity = read_runtime_identity(find_mmc_pack(resolved));
  summary.runtime_identity = std::move(identity.identity);
  // Added before any archive is scanned, so it stands first among the warnings.
  if (identity.warning) scan.warnings.push_back(std::move(*identity.warning));

  NativeSourceProfileInventoryCounts& counts = summary.inventory;
  if (is_folder) {
    auto mods = wg::list_files_with_extension(wg::profile_subfolder(resolved, "mods"), {"jar"});
    auto datapacks = wg::list_files_with_extension(wg::profile_subfolder(resolved, "datapacks"), {"zip"});
    counts.mods = mods.size();
    counts.datapacks = datapacks.size();
    // Resource packs and config files are only counted; they are not scanned and give no preview
    // sources.
    counts.resourcepacks =
        wg::list_files_with_extension(wg::profile_subfolder(resolved, "resourcepacks"), {"zip"}).size();
    counts.configs = count_folder_files(wg::profile_subfolder(resolved, "config"));
    // Mods come before datapacks, which sets the order of the sources and also which archives draw
    // first on the shared read budget.
    for (const auto& archive : mods) scan.add_archive(resolved, archive, kModJarKind);
    for (const auto& archive : datapacks) scan.add_archive(resolved, archive, kDatapackZipKind);
  } else {
    auto extension = lower_extension(resolved);
    // An absent extension compares unequal to both texts. Such a file still gets a summary, with
    // no sources, which find_empty_profile reports as not_an_archive.
    if (extension == "jar" || extension == "zip") {
      const bool is_jar = extension == "jar";
      (is_jar ? counts.mods : counts.datapacks) = 1;
      // The parent folder is the base, so the source's relative path and key are formed from the
      // file's place in it.
      scan.add_archive(resolved.parent_path(), resolved, is_jar ? kModJarKind : kDatapackZipKind);
    }
  }

  const ArchiveWorldgenIndex& index = scan.index;
  counts.namespaces = index.namespaces.size();
  counts.dimensions = index.dimensions.size();
  counts.structures = index.structures.size();
  counts.structure_sets = index.structure_sets.size();
  counts.density_functions = index.density_functions.size();
  counts.noises = index.noises.size();
  counts.biomes = index.biomes.size();
  counts.template_pools = index.template_pools.size();
  // Equals the number of gathered sources, since each counted mod and datapack went through
  // add_archive once.
  counts.preview_sources = counts.mods + counts.datapacks;
  // Must be read before the warnings are moved into the summary below.
  counts.warnings = scan.warnings.size();

  summary.fingerprint = fingerprint_text(shown_path, counts);
  summary.preview_sources = std::move(scan.sources);
  summary.worldgen.structures.assign(index.structures.begin(), index.structures.end());
  summary.worldgen.structure_sets.assign(index.structure_sets.begin(), index.structure_sets.end());
  summary.worldgen.template_pools.assign(index.template_pools.begin(), index.template_pools.end());
  // Only the rules are kept, in the order of the index; the set id that keys them is dropped.
  for (const auto& [set_id, rule] : index.placement_rules) summary.worldgen.placement_rules.push_back(rule);
  // Copied before the next line moves the colours away; swapped, it would read a moved-from
  // object.
  summary.biome_colors = scan.colors.surface;
  summary.biome_color_modes = std::move(scan.colors);
  summary.warnings = std::move(scan.warnings);
  return summary;
}

}  // namespace vrl::profiles
