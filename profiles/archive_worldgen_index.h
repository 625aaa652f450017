#pragma once
// What one mod JAR or datapack ZIP says about world generation: its
// namespaces and worldgen ids (by entry names alone), the biome colours of
// its biome definitions and colour tables, and the placement rules of its
// random-spread structure sets. Only those three kinds of entry are
// decompressed; every problem becomes a warning and the scan goes on.
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/zip_archive.h"
#include "profiles/summary_document.h"

namespace vrl::profiles {

// Id sets iterate in ascending byte order, so an id defined twice is held once.
struct ArchiveWorldgenIndex {
  std::set<std::string> namespaces;
  std::set<std::string> dimensions;
  std::set<std::string> structures;
  std::set<std::string> structure_sets;
  std::set<std::string> density_functions;
  std::set<std::string> noises;
  std::set<std::string> biomes;
  std::set<std::string> template_pools;
  std::map<std::string, NativeStructurePlacementRule> placement_rules;
};

// What one pass over an archive's entries gives: its own worldgen index and
// the text of its first META-INF/MANIFEST.MF entry, when that reads as UTF-8.
struct ArchiveScan {
  ArchiveWorldgenIndex index;
  std::optional<std::string> manifest;
};

inline constexpr std::string_view kManifestEntryName = "META-INF/MANIFEST.MF";

// Indexes one archive and merges it into the profile's index and colour
// modes (the archive indexed later wins). The archive is opened once; the
// index is empty when it cannot be opened or read as a ZIP archive. Its
// reads are charged to the profile's one budget; once that is spent, an
// archive is read no further.
ArchiveScan scan_archive(const std::filesystem::path& archive, ZipReadBudget& profile_budget,
                         ArchiveWorldgenIndex& profile_index, NativeBiomeColorModes& profile_colors,
                         std::vector<std::string>& warnings);

// The text itself when it names one of the game's four frequency reduction
// methods, exactly; else nothing.
std::optional<std::string> is_frequency_reduction_method(std::optional<std::string_view> method);

}  // namespace vrl::profiles
