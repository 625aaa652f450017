#include "app/vanilla_warmup.h"

#include <optional>

#include "app/settings_store.h"
#include "platform/bounded_read.h"
#include "worldgen_core/sources/vanilla_resources.h"

namespace vrl::app {

namespace {

// The page's default version (DEFAULT_MINECRAFT_VERSION in renderSession.ts).
constexpr char kPageDefaultVersion[] = "1_21_1";

}  // namespace

std::string settings_minecraft_version(const json::SortedJson* document) {
  if (document == nullptr || !document->is_object()) return kPageDefaultVersion;
  auto settings = document->find("settings");
  if (settings == document->end() || !settings->is_object()) return kPageDefaultVersion;
  auto map = settings->find("map");
  if (map == settings->end() || !map->is_object()) return kPageDefaultVersion;
  auto version = map->find("minecraftVersion");
  if (version == map->end() || !version->is_string()) return kPageDefaultVersion;
  return version->get<std::string>();
}

void warm_vanilla_resources(shell::BlockingPool& pool, std::filesystem::path settings_folder) {
  pool.submit([settings_folder = std::move(settings_folder)] {
    // Only read: moving an unreadable file aside is left to the page's own load.
    std::optional<json::SortedJson> document;
    if (!settings_folder.empty()) {
      if (auto text = read_bounded_file(settings_folder / kSettingsFileName, kMaxSettingsBytes)) {
        if (auto parsed = json::parse_sorted(*text)) document = std::move(*parsed);
      }
    }
    (void)wg::shared_vanilla_preview_resources(settings_minecraft_version(document ? &*document : nullptr));
  });
}

}  // namespace vrl::app
