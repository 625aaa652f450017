// The managed world's chunk commands: its root's identity, which chunks a
// dimension holds, and the reset of chunks with its restore.
#include <filesystem>
#include <string>
#include <vector>

#include "app/blocking_job.h"
#include "contract/command_contract.h"
#include "contract/command_types_json.h"
#include "pregen/chunks/chunk_coordinate.h"
#include "pregen/chunks/chunk_dimension.h"
#include "pregen/chunks/chunk_presence.h"
#include "pregen/chunks/chunk_presence_response.h"
#include "pregen/chunks/chunk_reset.h"
#include "pregen/chunks/chunk_restore.h"
#include "pregen/chunks/world_root_inspection.h"

namespace vrl::app::commands {

namespace {

namespace fs = std::filesystem;

CommandReply reply(json::Json value) { return CommandReply(std::move(value)); }

}  // namespace

// A relative root is refused before any work is queued, since its meaning would depend on the
// process's current folder.
CommandResult inspect_managed_world_root(CommandContext& context, InspectManagedWorldRootArgs args) {
  if (!fs::path(args.world_root).is_absolute()) return fail("world root must be absolute");
  // The job captures by reference. That holds because run_blocking returns the job's own result,
  // so the arguments are still alive while it runs.
  auto identity = run_blocking(context.app.blocking(), "world inspection task failed: ", [&] {
    return pregen::inspect_managed_world_root(args.world_root);
  });
  if (!identity) return fail(identity.error());
  return reply(contract::record_json(*identity));
}

// The configuration folder is resolved first, so a failure there is reported without the task
// prefix and no job starts. The job's own error also arrives unchanged; the prefix is added only
// when the job ended without a result.
CommandResult inspect_managed_world_chunks(CommandContext& context, InspectManagedWorldChunksArgs args) {
  auto config = pregen::resolve_chunk_config_dir();
  if (!config) return fail(config.error());
  auto rows = run_blocking(context.app.blocking(), "chunk inspection task failed: ", [&] {
    return pregen::inspect_managed_dimension_chunks(*config, args.profile_id, args.dimension_id, args.chunks);
  });
  if (!rows) return fail(rows.error());
  // Packed, not a JSON object per chunk: an area of 512 x 512 chunks is 262,144 rows.
  return CommandReply(pregen::build_chunk_presence_response(*rows));
}

// The caller supplies the operation id, and restore_managed_world_chunks takes the same kind of id
// to name what it brings back. The override ids are passed on unchecked here.
CommandResult reset_managed_world_chunks(CommandContext& context, ResetManagedWorldChunksArgs args) {
  auto config = pregen::resolve_chunk_config_dir();
  if (!config) return fail(config.error());
  auto package = run_blocking(context.app.blocking(), "chunk reset task failed: ", [&] {
    return pregen::reset_managed_dimension_chunks(*config, args.profile_id, args.dimension_id, args.operation_id,
                                                  args.chunks, args.protection_override_ids);
  });
  if (!package) return fail(package.error());
  return reply(pregen::operations_package_json(*package));
}

// Takes no list of chunks: profile, dimension and operation id alone have to identify what is
// restored. Success carries no data, so the answer is null.
CommandResult restore_managed_world_chunks(CommandContext& context, RestoreManagedWorldChunksArgs args) {
  auto config = pregen::resolve_chunk_config_dir();
  if (!config) return fail(config.error());
  auto restored = run_blocking(context.app.blocking(), "chunk restore task failed: ", [&] {
    return pregen::restore_managed_dimension_chunks(*config, args.profile_id, args.dimension_id, args.operation_id);
  });
  if (!restored) return fail(restored.error());
  return reply(json::Json(nullptr));
}

}  // namespace vrl::app::commands
