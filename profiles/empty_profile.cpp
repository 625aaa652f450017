/*
 * Explains why a summary came out without preview sources. find_empty_profile resolves the profile
 * path again and picks the text by the kind the summary recorded: a file gets a fixed sentence on
 * what is accepted, a folder gets a message naming the places searched. The folder's state is read
 * anew at this point, not taken from the scan.
 */
#include "profiles/empty_profile.h"

#include <filesystem>
#include <system_error>

#include "worldgen_core/sources/profile_folders.h"

namespace vrl::profiles {

namespace fs = std::filesystem;

namespace {

// A folder the scan looks in, with what the user should know of it.
std::string looked_in(const fs::path& folder) {
  std::error_code error;
  // The error_code form does not throw; a folder that cannot be examined counts as not there.
  const bool there = fs::is_directory(folder, error);
  return wg::path_display_text(folder) + (there ? "" : " (no such folder)");
}

std::string no_archives_message(const fs::path& profile) {
  const std::string shown = wg::path_display_text(profile);
  std::string message = shown + " holds no mod JARs or datapack ZIPs where a profile keeps them: mods in " +
                        looked_in(wg::profile_subfolder(profile, "mods")) + ", datapacks in " +
                        looked_in(wg::profile_subfolder(profile, "datapacks")) + ".";
  // Archives beside the subfolders are a likely mistake: say they are not read.
  const std::size_t loose = wg::list_files_with_extension(profile, {"jar", "zip"}).size();
  // With no loose archive neither sentence is added; one and several differ in grammar and in the
  // number.
  if (loose == 1) message += " The JAR or ZIP file lying in " + shown + " itself is not read.";
  if (loose > 1)
    message += " The " + std::to_string(loose) + " JAR or ZIP files lying in " + shown + " itself are not read.";
  return message;
}

}  // namespace

std::optional<EmptyProfile> find_empty_profile(std::string_view profile_path,
                                               const NativeSourceProfileSummary& summary) {
  if (!summary.preview_sources.empty()) return std::nullopt;
  const fs::path resolved = wg::resolve_existing_path(profile_path);
  switch (summary.source_kind) {
    case NativeSourceProfileKind::file:
      return EmptyProfile{EmptyProfileKind::not_an_archive,
                          wg::path_display_text(resolved) +
                              " is a file but neither a mod JAR (.jar) nor a datapack ZIP (.zip); a source profile "
                              "is an instance or modpack folder, a mods folder, a mod JAR or a datapack ZIP."};
    case NativeSourceProfileKind::directory:
      return EmptyProfile{EmptyProfileKind::no_archives_found, no_archives_message(resolved)};
  }
  // Both cases return, so this is reached only by a kind value outside them.
  return std::nullopt;
}

}  // namespace vrl::profiles
