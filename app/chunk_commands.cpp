#include "app/chunk_commands.h"

#include <filesystem>
#include <string>
#include <vector>

#include "app/blocking_job.h"
#include "pregen/chunk_coordinate.h"
#include "pregen/chunk_dimension.h"
#include "pregen/chunk_presence.h"
#include "pregen/chunk_reset.h"
#include "pregen/chunk_restore.h"
#include "pregen/world_root_inspection.h"

namespace vrl::app {

template <>
struct ArgDecoder<std::vector<pregen::ChunkCoordinate>> {
  static Result<std::vector<pregen::ChunkCoordinate>> decode(const json::Json& v) {
    if (!v.is_array()) return fail(invalid_type(v, "a sequence"));
    std::vector<pregen::ChunkCoordinate> chunks;
    chunks.reserve(v.size());
    for (const auto& item : v) {
      auto chunk = pregen::chunk_coordinate_from_json(item);
      if (!chunk) return fail(chunk.error());
      chunks.push_back(*chunk);
    }
    return chunks;
  }
};

namespace {

namespace fs = std::filesystem;

CommandReply reply(json::Json value) { return CommandReply(std::move(value)); }

// The dimension of a managed world that a command acts on.
struct DimensionArgs {
  std::string profile_id;
  std::string dimension_id;
};

Result<DimensionArgs> dimension_args(const CommandArgs& args) {
  auto profile_id = args.required<std::string>("profileId");
  if (!profile_id) return fail(profile_id.error());
  auto dimension_id = args.required<std::string>("dimensionId");
  if (!dimension_id) return fail(dimension_id.error());
  return DimensionArgs{std::move(*profile_id), std::move(*dimension_id)};
}

CommandResult inspect_managed_world_root(CommandContext& context) {
  auto world_root = context.args.required<std::string>("worldRoot");
  if (!world_root) return fail(world_root.error());
  if (!fs::path(*world_root).is_absolute()) return fail("world root must be absolute");
  auto identity = run_blocking(context.app.blocking(), "world inspection task failed: ",
                               [&] { return pregen::inspect_managed_world_root(*world_root); });
  if (!identity) return fail(identity.error());
  return reply(pregen::managed_world_identity_json(*identity));
}

CommandResult inspect_managed_world_chunks(CommandContext& context) {
  auto target = dimension_args(context.args);
  if (!target) return fail(target.error());
  auto chunks = context.args.required<std::vector<pregen::ChunkCoordinate>>("chunks");
  if (!chunks) return fail(chunks.error());
  auto config = pregen::resolve_chunk_config_dir();
  if (!config) return fail(config.error());
  auto rows = run_blocking(context.app.blocking(), "chunk inspection task failed: ", [&] {
    return pregen::inspect_managed_dimension_chunks(*config, target->profile_id, target->dimension_id, *chunks);
  });
  if (!rows) return fail(rows.error());
  json::Json out = json::Json::array();
  for (const auto& row : *rows) out.push_back(pregen::chunk_presence_json(row));
  return reply(std::move(out));
}

CommandResult reset_managed_world_chunks(CommandContext& context) {
  auto target = dimension_args(context.args);
  if (!target) return fail(target.error());
  auto operation_id = context.args.required<std::string>("operationId");
  if (!operation_id) return fail(operation_id.error());
  auto chunks = context.args.required<std::vector<pregen::ChunkCoordinate>>("chunks");
  if (!chunks) return fail(chunks.error());
  auto override_ids = context.args.required<std::vector<std::string>>("protectionOverrideIds");
  if (!override_ids) return fail(override_ids.error());
  auto config = pregen::resolve_chunk_config_dir();
  if (!config) return fail(config.error());
  auto package = run_blocking(context.app.blocking(), "chunk reset task failed: ", [&] {
    return pregen::reset_managed_dimension_chunks(*config, target->profile_id, target->dimension_id, *operation_id,
                                                  *chunks, *override_ids);
  });
  if (!package) return fail(package.error());
  return reply(pregen::operations_package_json(*package));
}

CommandResult restore_managed_world_chunks(CommandContext& context) {
  auto target = dimension_args(context.args);
  if (!target) return fail(target.error());
  auto operation_id = context.args.required<std::string>("operationId");
  if (!operation_id) return fail(operation_id.error());
  auto config = pregen::resolve_chunk_config_dir();
  if (!config) return fail(config.error());
  auto restored = run_blocking(context.app.blocking(), "chunk restore task failed: ", [&] {
    return pregen::restore_managed_dimension_chunks(*config, target->profile_id, target->dimension_id, *operation_id);
  });
  if (!restored) return fail(restored.error());
  return reply(json::Json(nullptr));
}

}  // namespace

void register_chunk_commands(CommandTable& table) {
  table.add({"inspect_managed_world_root", Handling::task, inspect_managed_world_root});
  table.add({"inspect_managed_world_chunks", Handling::task, inspect_managed_world_chunks});
  table.add({"reset_managed_world_chunks", Handling::task, reset_managed_world_chunks});
  table.add({"restore_managed_world_chunks", Handling::task, restore_managed_world_chunks});
}

}  // namespace vrl::app
