/*
 * Answers the page's source profile commands by running replaceable functions as blocking jobs and
 * turning the outcome into a JSON reply or a failure text. A command that needs a folder resolves
 * it from the app handle first, so a folder that cannot be found fails before a job is started.
 * The job then fetches its function through source_profile_work(), and the command passes on the
 * job's error or wraps its value. Jobs capture the command's arguments and locals by reference, so
 * run_blocking must not return while a job still runs. The functions sit in one object shared by
 * the whole process, so replacing one affects each later command.
 */
#include "app/source_profile_commands.h"

#include <utility>

#include "app/blocking_job.h"
#include "contract/command_contract.h"
#include "contract/command_types_json.h"
#include "profiles/cache/source_profile_cache.h"
#include "profiles/desktop/source_collection.h"
#include "profiles/empty_profile.h"
#include "profiles/profile_scan.h"
#include "worldgen_core/sources/mdf_kind_functions.h"
#include "worldgen_core/sources/preview_stack_builder.h"
#include "worldgen_core/sources/profile_folders.h"

namespace vrl::app {

namespace fs = std::filesystem;

SourceProfileWork SourceProfileWork::standard() {
  SourceProfileWork work;
  work.load_summary = [](const std::string& path, const fs::path& cache_folder) {
    return profiles::load_cached_source_profile_summary(path, cache_folder);
  };
  // Launcher instances also take the vanilla client archives of their launcher.
  work.build_stack = [](const std::string& path, const std::vector<std::string>& keys, const std::string& seed,
                        const std::string& dimension, const std::string& version) {
    // The final true is fixed here: the signature in SourceProfileWork has no place for it, so no
    // command can choose otherwise.
    return wg::build_preview_stack(path, keys, seed, dimension, version, true);
  };
  work.smoke_stack = [](const std::string& path, const std::vector<std::string>& keys, const std::string& seed,
                        const std::string& dimension, std::int32_t tile_size) {
    // The same fixed true as in build_stack, so a profile is smoke tested under the setting its
    // preview is built with.
    return wg::smoke_preview_stack(path, keys, seed, dimension, tile_size, true);
  };
  work.stage_collection = [](const fs::path& root, const std::optional<std::string>& current,
                             const std::vector<std::string>& keys, const std::string& added) {
    return profiles::stage_source_collection(root, current, keys, added);
  };
  work.clear_collection = [](const fs::path& root) { return profiles::clear_source_collection(root); };
  work.pick_mod_jar = profiles::pick_mod_jar;
  work.pick_datapack_zip = profiles::pick_datapack_zip;
  work.pick_instance_folder = profiles::pick_instance_folder;
  work.pick_pregen_path = [](const std::string& kind) { return profiles::pick_pregen_path(kind); };
  return work;
}

// The object is built on the first call and the reference leads to that one object, so an
// assignment through it lasts until the next one. The language guards only the construction
// against concurrent calls; replace a function before a command that uses it is sent, not while
// its job may be calling it.
SourceProfileWork& source_profile_work() {
  static SourceProfileWork work = SourceProfileWork::standard();
  return work;
}

namespace {

CommandReply reply(json::Json value) { return CommandReply(std::move(value)); }

// Only joins the path. Nothing here creates the folder or checks that it exists, so the staging
// and clearing work may be given a root that is not there yet.
Result<fs::path> imported_sources_root(const AppHandle& app) {
  auto roaming = app.roaming_folder();
  if (!roaming) return fail("Could not resolve VRL app data directory: " + roaming.error());
  return *roaming / std::string(profiles::kImportedSourcesFolderName);
}

// The cached summary of a profile that offers something to preview. A path
// that offers nothing is refused, saying what was found there, so that the
// page keeps its profile rather than loading one the map cannot draw.
Result<profiles::NativeSourceProfileSummary> load_previewable_summary(const std::string& path,
                                                                      const fs::path& cache_folder) {
  auto summary = source_profile_work().load_summary(path, cache_folder);
  if (!summary) return summary;
  // A value here means that the profile is empty, so having none is the good case. The load error
  // must be returned first, since the summary can be read only after a successful load.
  if (auto empty = profiles::find_empty_profile(path, *summary)) return fail(empty->message);
  return summary;
}

}  // namespace

namespace commands {

// The profile path is not trimmed here: the page trims it.
CommandResult load_source_profile_summary(CommandContext& context, LoadSourceProfileSummaryArgs args) {
  // Summaries are cached below the local folder, while the imported sources lie below the roaming
  // one.
  auto local = context.app.local_folder();
  if (!local) return fail("Could not resolve VRL app cache directory: " + local.error());
  const fs::path cache_folder = *local / std::string(profiles::kCacheFolderName);
  auto summary = run_blocking(context.app.blocking(), "source profile summary task failed: ", [&] {
    return load_previewable_summary(args.profile_path, cache_folder);
  });
  if (!summary) return fail(summary.error());
  return reply(contract::record_json(*summary));
}

CommandResult load_source_profile_preview_stack(CommandContext& context, LoadSourceProfilePreviewStackArgs args) {
  // The job hands back finished JSON, so the conversion of the stack is part of the blocking work
  // too. The return type is spelled out because the lambda returns both a failure and a JSON
  // value, from which no single type could be deduced.
  auto stack =
      run_blocking(context.app.blocking(), "source profile preview stack task failed: ", [&]() -> Result<json::Json> {
        auto built = source_profile_work().build_stack(args.profile_path, args.selected_source_keys, args.seed,
                                                       args.dimension, args.minecraft_version);
        if (!built) return fail(built.error());
        // The build itself does not read the switch.
        built->mdf_mode = args.mdf_mode;
        // Without MDF Mode the outside mod's kinds read as zero: the stack says so.
        if (!args.mdf_mode) {
          // However many ids are found, one warning names them together; a stack that uses none
          // gets no warning even with MDF Mode off. It has to be added before the conversion to
          // JSON below, or the page would not receive it.
          auto ids = wg::mdf_kind_function_ids(built->density_functions);
          if (!ids.empty()) built->warnings.push_back(wg::mdf_kind_functions_warning(ids));
        }
        return wg::preview_stack_to_json(*built);
      });
  if (!stack) return fail(stack.error());
  return reply(std::move(*stack));
}

CommandResult smoke_source_profile_preview_stack(CommandContext& context, SmokeSourceProfilePreviewStackArgs args) {
  auto report =
      run_blocking(context.app.blocking(), "source profile preview smoke task failed: ", [&]() -> Result<json::Json> {
        auto smoked = source_profile_work().smoke_stack(args.profile_path, args.selected_source_keys, args.seed,
                                                        args.dimension, args.tile_size);
        if (!smoked) return fail(smoked.error());
        return contract::record_json(*smoked);
      });
  if (!report) return fail(report.error());
  return reply(std::move(*report));
}

CommandResult stage_source_archive_collection(CommandContext& context, StageSourceArchiveCollectionArgs args) {
  auto root = imported_sources_root(context.app);
  if (!root) return fail(root.error());
  auto staged = run_blocking(context.app.blocking(), "source collection task failed: ", [&] {
    return source_profile_work().stage_collection(*root, args.current_profile_path, args.selected_source_keys,
                                                  args.added_archive_path);
  });
  if (!staged) return fail(staged.error());
  return reply(json::Json(wg::path_display_text(*staged)));
}

CommandResult clear_source_archive_collection(CommandContext& context) {
  auto root = imported_sources_root(context.app);
  if (!root) return fail(root.error());
  auto cleared = run_blocking(context.app.blocking(), "source collection cleanup task failed: ", [&] {
    return source_profile_work().clear_collection(*root);
  });
  if (!cleared) return fail(cleared.error());
  // There is nothing to report after a clearing, so success is a plain null.
  return reply(json::Json(nullptr));
}

}  // namespace commands

namespace {

// A picker that ends without a path has not failed: the page gets a successful null, which it can
// tell apart from the error of a failed picker.
CommandReply picked_reply(const profiles::PickedPath& path) {
  return reply(path ? json::Json(*path) : json::Json(nullptr));
}

template <typename Pick>
CommandResult run_picker(CommandContext& context, std::string_view task_failed, Pick pick) {
  auto picked = run_blocking(context.app.blocking(), task_failed, std::move(pick));
  if (!picked) return fail(picked.error());
  return picked_reply(*picked);
}

}  // namespace

namespace commands {

CommandResult select_source_jar(CommandContext& context) {
  return run_picker(context, "JAR picker task failed: ", [] { return source_profile_work().pick_mod_jar(); });
}

CommandResult select_source_datapack(CommandContext& context) {
  return run_picker(context, "datapack picker task failed: ", [] { return source_profile_work().pick_datapack_zip(); });
}

CommandResult select_modpack_profile(CommandContext& context) {
  return run_picker(context,
                    "folder picker task failed: ", [] { return source_profile_work().pick_instance_folder(); });
}

CommandResult select_pregen_path(CommandContext& context, SelectPregenPathArgs args) {
  return run_picker(context, "pregen path picker task failed: ", [&] {
    // The picker takes the kind as text, so the decoded enum value is turned back into its
    // contract text.
    return source_profile_work().pick_pregen_path(std::string(contract::enum_text(args.kind)));
  });
}

}  // namespace commands

}  // namespace vrl::app
