#include "app/vanilla_warmup.h"

#include <optional>

#include "app/settings_store.h"
#include "contract/minecraft_versions.h"
#include "platform/bounded_read.h"
#include "contract/preview_stack_schema.h"
#include "worldgen_core/sampler/column/tile_sampling.h"
#include "worldgen_core/sampler/service/vanilla_twins.h"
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
    const std::string version = settings_minecraft_version(document ? &*document : nullptr);
    if (!wg::shared_vanilla_preview_resources(version)) return;
    // The page's vanilla overworld, compiled before the page installs it:
    // its install is then made from this one (only its seed and view differ).
    wg::prepare_vanilla_twin({{"schema", wg::kPreviewStackSchema},
                              {"seed", "0"},
                              {"minecraftVersion", version},
                              {"dimension", "minecraft:overworld"},
                              {"mdfMode", false}},
                             wg::compile_preview_sampler);
  });
}

}  // namespace vrl::app
