// The seven learning commands. The program keeps no learning store: each command
// reads its arguments (so a malformed call still gets the bridge's argument
// error) and then answers that AutoTune is disabled, touching nothing.
#include <string>

#include "contract/command_contract.h"

namespace vrl::app::commands {

namespace {

constexpr const char* kLearningDisabled = "AutoTune is being reworked and is temporarily disabled.";

CommandResult learning_disabled() { return fail(std::string(kLearningDisabled)); }

}  // namespace

CommandResult load_learning_knowledge(CommandContext&, LoadLearningKnowledgeArgs) { return learning_disabled(); }

CommandResult record_learning_run(CommandContext&, RecordLearningRunArgs) { return learning_disabled(); }

CommandResult finish_learning_run(CommandContext&, FinishLearningRunArgs) { return learning_disabled(); }

CommandResult record_learning_observation(CommandContext&, RecordLearningObservationArgs) {
  return learning_disabled();
}

CommandResult upsert_learning_hint(CommandContext&, UpsertLearningHintArgs) { return learning_disabled(); }

CommandResult delete_learning_hint(CommandContext&, DeleteLearningHintArgs) { return learning_disabled(); }

CommandResult forget_learning_profile(CommandContext&, ForgetLearningProfileArgs) { return learning_disabled(); }

}  // namespace vrl::app::commands
