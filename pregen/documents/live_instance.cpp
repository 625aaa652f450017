/*
 * Reduces a path to its named components in lower case, then compares them one by one with
 * launcher and world folder names. Since links are not followed, callers that need the real
 * location must pass a resolved path.
 */
#include "pregen/documents/live_instance.h"

#include <string>
#include <string_view>
#include <vector>

#include "platform/utf8.h"

namespace vrl::pregen {

namespace {

// The data folder of a second, MultiMC-style launcher (a build setting).
constexpr std::string_view kSecondLauncherFolder = VRL_SECOND_LAUNCHER_FOLDER;

std::string lower_ascii(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

}  // namespace

bool looks_like_live_instance(const std::filesystem::path& path) {
  std::vector<std::string> parts;
  for (const auto& part : path) {
    const std::string text = part.string();
    if (text.empty() || text == "." || text == ".." || part == path.root_name() || part == path.root_directory()) {
      continue;
    }
    parts.push_back(lower_ascii(utf8_text_lossy(text)));
  }
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const std::string& part = parts[i];
    if (part.find("curseforge") != std::string::npos) return true;
    // The components are already lowered, so the build setting has to be lower case to match.
    if (part.find(kSecondLauncherFolder) != std::string::npos) return true;
    if (part == "instances" || part == ".minecraft") return true;
    // "/home/u/Minecraft/saves/w" matches at "minecraft", whose next part is "saves". The bound
    // keeps a path that ends in "minecraft" from reading past the list.
    if (part == "minecraft" && i + 1 < parts.size() && parts[i + 1] == "saves") return true;
  }
  return false;
}

}  // namespace vrl::pregen
