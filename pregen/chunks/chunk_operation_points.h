#pragma once
// The points at which a chunk operation can be cut short, and the hook it
// asks there. Nothing in the programs sets the hook; tests stop a reset or a
// restore at each point as a crash would. It is asked from the operation's
// worker threads too, so a test's hook must be safe to call from several.
#include <functional>

namespace vrl::pregen {

enum class ChunkOperationPoint {
  package_folder_created,  // the package folder exists, nothing copied
  backup_written,          // one backup copy written and synced
  manifest_written,        // the manifest replaced
  file_reset,              // one live file activated and verified
  journal_written,         // the journal replaced
};

std::function<bool(ChunkOperationPoint)>& chunk_operation_hook();

// True when the hook asks the operation to stop at `point`; the operation
// then ends with "interrupted" and leaves every file as it is.
bool stops_at(ChunkOperationPoint point);

inline constexpr char kInterrupted[] = "interrupted";

}  // namespace vrl::pregen
