#pragma once
// The points at which a durable write can be cut short, and the hook each
// write asks at those points on its own thread. Nothing in the programs sets
// the hooks; tests simulate a crash with ScopedDurableInterruption and a
// file system without hard links with ScopedLinkRefusal
// (platform/test_support/durable_interruption.h).
#include <functional>

namespace vrl::shell {

enum class DurablePoint {
  temp_written,        // temporary file complete and synced, nothing else done
  backup_made,         // backup kept or moved, target not yet replaced
  replaced,            // target replaced, backup (if passing) not yet removed
  in_place_unwritten,  // a file rewritten in place open (its space reserved), nothing of it written
  in_place_written,    // new text written into the file itself over the old, not yet cut to its length
  in_place_cut,        // cut to the new text's length, not yet synced
};

// When it answers true at a point, the write returns at once (a durable
// write with the cause "interrupted") and the files stay exactly as they are.
std::function<bool(DurablePoint)>& durable_write_hook();

// Whether a write asking at `point` stops there.
inline bool stops_at(DurablePoint point) {
  const auto& hook = durable_write_hook();
  return hook && hook(point);
}

// When not zero, the error a hard link gives on this thread instead of
// trying one: how a file system without links answers (ScopedLinkRefusal).
int& durable_link_refusal();

}  // namespace vrl::shell
