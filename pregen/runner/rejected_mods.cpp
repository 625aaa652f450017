/*
 * Finds client-only jars in a server's text and moves them out of mods. The scan pairs two kinds
 * of line, remembering a jar's name until a rejection or the next "Mod file:" line.
 * is_rejection_scan_line picks exactly the lines the scan reacts to, so text filtered by it gives
 * the same names as the whole text.
 */
#include "pregen/runner/rejected_mods.h"

#include <algorithm>
#include <optional>

#include "platform/shell/held_folder.h"
#include "platform/system_text.h"
#include "pregen/runner/server_mod_classification.h"
#include "pregen/runner/server_mod_install.h"

namespace vrl::pregen {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kModLinePrefix = "Mod file:";
constexpr std::string_view kRejectionPhrase = "invalid dist DEDICATED_SERVER";

// A fixed ASCII set, so the bytes of a non-ASCII file name are not taken for blanks.
bool is_white(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

std::string_view trim(std::string_view text) {
  while (!text.empty() && is_white(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_white(text.back())) text.remove_suffix(1);
  return text;
}

bool ends_with_jar_ignoring_case(std::string_view name) {
  if (name.size() < 4) return false;
  std::string tail(name.substr(name.size() - 4));
  for (char& c : tail) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return tail == ".jar";
}

}  // namespace

bool is_rejection_scan_line(std::string_view line) {
  const std::string_view trimmed = trim(line);
  return trimmed.starts_with(kModLinePrefix) || trimmed.find(kRejectionPhrase) != std::string_view::npos;
}

std::vector<std::string> find_dist_rejected_mods(std::string_view text) {
  std::vector<std::string> rejected;
  std::optional<std::string> pending;
  while (!text.empty()) {
    const std::size_t feed = text.find('\n');
    std::string_view line = text.substr(0, feed);
    // Without a final line feed the rest of the text is the last line, and removing all of it ends
    // the loop.
    text.remove_prefix(feed == std::string_view::npos ? text.size() : feed + 1);
    line = trim(line);
    if (line.starts_with(kModLinePrefix)) {
      std::string_view rest = trim(line.substr(kModLinePrefix.size()));
      // Either separator ends the folder part: "/srv/mods/a.jar" and "C:\mods\a.jar" both give
      // "a.jar".
      const std::size_t slash = rest.find_last_of("/\\");
      if (slash != std::string_view::npos) rest.remove_prefix(slash + 1);
      // The earlier jar is dropped even when this line names none; otherwise a later rejection
      // would be put down to the wrong mod.
      pending.reset();
      if (!rest.empty() && ends_with_jar_ignoring_case(rest)) pending = std::string(rest);
      continue;
    }
    if (line.find(kRejectionPhrase) != std::string_view::npos && pending) {
      // The search keeps each name once, in the order of first rejection. A rejection with no jar
      // pending is ignored.
      if (std::find(rejected.begin(), rejected.end(), *pending) == rejected.end()) rejected.push_back(*pending);
      pending.reset();
    }
  }
  return rejected;
}

Result<std::vector<std::string>> disable_client_mods(const fs::path& server_folder,
                                                     const std::vector<std::string>& names) {
  // mods and mods/disabled are held from the check on: every jar moves
  // between the two folders checked.
  auto mods = shell::hold_folder_beneath(server_folder, "mods", shell::MissingFolders::make);
  if (!mods) return fail(mods.error());
  auto parked = mods->beneath(kParkedModsFolder, shell::MissingFolders::make);
  if (!parked) return fail(parked.error());
  std::vector<std::string> moved;
  for (const auto& name : names) {
    // Names are checked as their turn comes: after a failure the jars moved before it stay parked,
    // though no list is returned.
    if (!is_safe_mod_file_name(name)) return fail("unsafe mod file name: " + name);
    // A name given twice is skipped the second time, since its jar has left mods by then.
    if (!shell::is_regular_file_at(*mods, name)) continue;
    if (auto renamed = shell::rename_entry(*mods, name, *parked, name); !renamed) {
      return fail("could not disable " + name + ": " + system_text(renamed.error()));
    }
    moved.push_back(name);
  }
  return moved;
}

}  // namespace vrl::pregen
