#include "app/map_png_commands.h"

#include <cstdint>
#include <string>
#include <string_view>

#include "app/blocking_job.h"
#include "app/map_png_save.h"
#include "worldgen_core/sources/profile_folders.h"

namespace vrl::app {

namespace {

CommandResult save_map_png_command(CommandContext& context) {
  auto file_name = context.args.required<std::string>("fileName");
  if (!file_name) return fail(file_name.error());
  // Up to the bridge's whole body: read in place, never copied.
  auto png_base64 = context.args.required<std::string_view>("pngBase64");
  if (!png_base64) return fail(png_base64.error());
  // The multiplier the page rendered with: checked, not used.
  auto export_scale = context.args.optional<std::uint32_t>("exportScale");
  if (!export_scale) return fail(export_scale.error());

  auto downloads = context.app.downloads_folder();
  if (!downloads) return fail("resolve Downloads directory: " + downloads.error());
  auto saved = run_blocking(context.app.blocking(), "PNG save task failed: ",
                            [&] { return save_map_png(*downloads, *file_name, *png_base64); });
  if (!saved) return fail(saved.error());
  json::Json reply = json::Json::object();
  reply["path"] = wg::path_display_text(*saved);
  return CommandReply(std::move(reply));
}

}  // namespace

void register_map_png_commands(CommandTable& table) {
  table.add({"save_map_png", Handling::task, save_map_png_command});
}

}  // namespace vrl::app
