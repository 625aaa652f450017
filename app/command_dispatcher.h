#pragma once
// The page's named commands. Each name maps to a synchronous handler (run at
// once, one at a time, as on a window thread) or to a command task (run on
// the request's own thread, which stands in for the async runtime's worker;
// it hands file, CPU and process work to the blocking pool). Either way the
// handler answers before the dispatch returns: JSON (null included), raw
// bytes, or a rejection that keeps the failure's kind beside its text.
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "app/app_handle.h"
#include "app/command_args.h"
#include "app/managed_state.h"
#include "platform/failure.h"
#include "platform/json_io.h"
#include "platform/result.h"

namespace vrl::app {

using Bytes = std::vector<std::uint8_t>;
using CommandReply = std::variant<json::Json, Bytes>;
using CommandResult = Outcome<CommandReply>;

struct CommandContext {
  const CommandArgs& args;
  AppHandle& app;
  ManagedState& state;
};

enum class Handling { sync, task };

struct CommandEntry {
  std::string_view name;
  Handling handling;
  CommandResult (*run)(CommandContext&);
};

class CommandTable {
 public:
  void add(CommandEntry entry);
  // Exact, case-sensitive match of the whole name.
  const CommandEntry* find(std::string_view name) const;
  std::size_t size() const { return entries_.size(); }

 private:
  std::vector<CommandEntry> entries_;
};

// The program's commands, one row of contract/commands.json each; their
// handlers are declared in contract/command_contract.h.
const CommandTable& command_table();

struct Invocation {
  std::string name;
  json::Json args;  // the call's argument object
  AppHandle& app;
  ManagedState& state;
};

// The handler's answer when the name is a command; nothing for any other
// name, which the caller rejects with `command_not_found`.
std::optional<CommandResult> dispatch_command(const CommandTable& table, Invocation invocation);

std::string command_not_found(std::string_view name);

// Held while a synchronous handler runs, and by the exit handling, so a
// settings save is never cut off halfway by the program's own exit.
std::mutex& synchronous_handler_lock();

}  // namespace vrl::app
