// save_map_png: the page's map image, saved under the Downloads folder.
#include "app/blocking_job.h"
#include "app/map_png_save.h"
#include "contract/command_contract.h"
#include "contract/command_types_json.h"
#include "worldgen_core/sources/profile_folders.h"

namespace vrl::app::commands {

// The base64 text is up to the bridge's whole body: read in place, never
// copied. The export scale is the multiplier the page rendered with: checked,
// not used.
CommandResult save_map_png(CommandContext& context, SaveMapPngArgs args) {
  auto downloads = context.app.downloads_folder();
  if (!downloads) return fail("resolve Downloads directory: " + downloads.error());
  auto saved = run_blocking(context.app.blocking(), "PNG save task failed: ", [&] {
    return app::save_map_png(*downloads, args.file_name, args.png_base64);
  });
  if (!saved) return fail(saved.error());
  return CommandReply(contract::record_json(contract::SavedMapPng{.path = wg::path_display_text(*saved)}));
}

}  // namespace vrl::app::commands
