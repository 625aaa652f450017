#pragma once
// How a source profile is seen on disk, the same way by the stack assembly
// and the profile scan: where the profile is, its subfolders, which archives
// it holds in which order, and how their paths read as keys. None of these
// fail: what cannot be read contributes nothing.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/utf8.h"
#include "worldgen_core/sources/source_archive.h"

namespace vrl::wg {

// The path itself when something exists there or it is absolute; else the
// first of the working folder, its ancestors, the development project folder
// (developer builds only) and its ancestors at which the path exists.
std::filesystem::path resolve_existing_path(std::string_view path);

// The development project folder fixed at build time; empty in releases.
std::filesystem::path development_project_folder();

// root itself when its last component already is name (ASCII case ignored),
// else root / name.
std::filesystem::path profile_subfolder(const std::filesystem::path& root, std::string_view name);

// Files (not folders) directly in folder whose extension is one of the
// wanted ones (ASCII case ignored), sorted by the bytes of their names.
std::vector<std::filesystem::path> list_files_with_extension(const std::filesystem::path& folder,
                                                             const std::vector<std::string>& extensions);

// path below base with '/' separators ("" for base itself), or the whole
// path when base is not a prefix of it; invalid UTF-8 becomes U+FFFD.
std::string relative_path_text(const std::filesystem::path& base, const std::filesystem::path& path);

// The same path as a source key's text: the same for valid UTF-8, but each
// invalid byte written as "\x" and two upper-case hex digits, so archives
// whose names differ only in invalid bytes keep distinct keys.
std::string source_key_path_text(const std::filesystem::path& base, const std::filesystem::path& path);

// The client's "-extra.jar" files one folder level below client_folder.
std::vector<std::filesystem::path> collect_extra_jars(const std::filesystem::path& client_folder);
bool is_extra_jar(const std::filesystem::path& path);
std::vector<SourceArchive> make_vanilla_client_extra_keys(const std::filesystem::path& root,
                                                          const std::vector<std::filesystem::path>& jars);

std::string replace_byte_in_text(std::string_view text, char from, char to);

// The path as text for keys and documents: invalid UTF-8 becomes U+FFFD.
std::string path_display_text(const std::filesystem::path& path);

// The platform's check of well-formed UTF-8, for callers that know the profile helpers.
using vrl::is_valid_utf8;

}  // namespace vrl::wg
