/*
 * Looks a command up by name and runs its handler on the calling thread, under one program-wide
 * lock when the entry is marked sync.
 */
#include "app/command_dispatcher.h"

#include <algorithm>

namespace vrl::app {

void CommandTable::add(CommandEntry entry) { entries_.push_back(entry); }

const CommandEntry* CommandTable::find(std::string_view name) const {
  auto it = std::find_if(entries_.begin(), entries_.end(), [name](const CommandEntry& e) { return e.name == name; });
  // Points into the vector, so a later add may leave it dangling; of two entries with one name,
  // the first added wins.
  return it == entries_.end() ? nullptr : &*it;
}

std::mutex& synchronous_handler_lock() {
  static std::mutex lock;
  return lock;
}

std::string command_not_found(std::string_view name) { return "Command " + std::string(name) + " not found"; }

std::optional<CommandResult> dispatch_command(const CommandTable& table, Invocation invocation) {
  const CommandEntry* entry = table.find(invocation.name);
  if (!entry) return std::nullopt;
  CommandArgs args(invocation.name, invocation.args);
  CommandContext context{args, invocation.app, invocation.state};
  if (entry->handling == Handling::sync) {
    // Not recursive: a sync handler that dispatched another sync command would deadlock here.
    std::lock_guard lock(synchronous_handler_lock());
    return entry->run(context);
  }
  return entry->run(context);
}

}  // namespace vrl::app
