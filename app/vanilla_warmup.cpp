#include "app/vanilla_warmup.h"

#include <optional>

#include "app/settings_store.h"
#include "contract/minecraft_versions.h"
#include "platform/bounded_read.h"
#include "worldgen_core/sources/vanilla_resources.h"

namespace vrl::app {

std::string settings_minecraft_version(const json::SortedJson* document) {
  // The page's own default when the settings name no version.
  const std::string page_default(versions::kDefaultMinecraftVersion);
  if (document == nullptr || !document->is_object()) return page_default;
  auto settings = document->find("settings");
  if (settings == document->end() || !settings->is_object()) return page_default;
  auto map = settings->find("map");
  if (map == settings->end() || !map->is_object()) return page_default;
  auto version = map->find("minecraftVersion");
  if (version == map->end() || !version->is_string()) return page_default;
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
