/*
 * Fills the table from the contract's rows on the first call, once even when threads race.
 */
#include "app/command_dispatcher.h"
#include "contract/command_rows.h"

namespace vrl::app {

const CommandTable& command_table() {
  static const CommandTable table = [] {
    CommandTable t;
    for (const CommandEntry& entry : commands::kCommandEntries) t.add(entry);
    return t;
  }();
  return table;
}

}  // namespace vrl::app
