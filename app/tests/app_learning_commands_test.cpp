// The learning commands through the dispatcher: every well-formed call answers
// the disabled text, a malformed one the bridge's argument error, and none of
// them writes anything.
#include <gtest/gtest.h>

#include "app/invoke_handler.h"
#include "contract/command_contract.h"
#include "platform/test_support/test_support.h"

namespace vrl::app {
namespace {

namespace fs = std::filesystem;
using vrl::testing::ScopedEnv;
using vrl::testing::TempDir;

// Compared as the exact message of the reply, so rewording the program's text means changing it
// here too.
constexpr const char* kDisabled = "AutoTune is being reworked and is temporarily disabled.";

// blocking is declared before app because app is initialised from it.
struct Harness {
  shell::BlockingPool blocking{2};
  AppHandle app{blocking, {}};
  ManagedState state{*wg::spawn_sampler_threads(1)};
};

// Serves both kinds of answer: the disabled text is passed as the whole message, while invalid
// puts the argument prefix in front of its cause. Both carry the kind "failed", so only the
// message tells them apart.
std::string rejection(const std::string& message) {
  return json::dump_compact(json::Json{{"kind", "failed"}, {"message", message}});
}

std::string invalid(const std::string& command, const std::string& key, const std::string& cause) {
  return rejection("invalid args `" + key + "` for command `" + command + "`: " + cause);
}

TEST(LearningCommands, AnswerTheDisabledTextOrTheArgumentErrorAndWriteNothing) {
  // Declared first so that it outlives the environment overrides and the harness, which are
  // destroyed before it.
  TempDir home;
  // All four variables point at or below the temporary home, so files written by way of HOME or
  // the XDG directories land where the last check looks. They are set before the harness is built
  // and before any command runs.
  ScopedEnv env_home("HOME", home.path().string());
  ScopedEnv env_config("XDG_CONFIG_HOME", (home.path() / ".config").string());
  ScopedEnv env_data("XDG_DATA_HOME", (home.path() / ".local" / "share").string());
  ScopedEnv env_cache("XDG_CACHE_HOME", (home.path() / ".cache").string());

  struct Case {
    const char* command;
    const char* body;
    // What decides the answer is whether the arguments can be read, not what they hold. request
    // may be null, a number, a string or a list as long as the key is present, so {"request":null}
    // gets the disabled text while {"req":1} is refused for the missing key. The string arguments
    // are stricter: "" passes, null does not.
    std::string answer;
  } cases[] = {
      {"load_learning_knowledge", R"({"request":null})", rejection(kDisabled)},
      {"load_learning_knowledge", R"({"request":{}})", rejection(kDisabled)},
      {"load_learning_knowledge", R"({"request":{"schema":"x","profileKey":"learning:1"}})", rejection(kDisabled)},
      {"load_learning_knowledge", "{}",
       invalid("load_learning_knowledge", "request", "command load_learning_knowledge missing required key request")},
      {"record_learning_run", R"({"request":null})", rejection(kDisabled)},
      {"record_learning_run", R"({"request":{"profile":{},"run":{}}})", rejection(kDisabled)},
      {"record_learning_run", R"({"req":1})",
       invalid("record_learning_run", "request", "command record_learning_run missing required key request")},
      {"finish_learning_run", R"({"request":[1,"a"]})", rejection(kDisabled)},
      {"finish_learning_run", "{}",
       invalid("finish_learning_run", "request", "command finish_learning_run missing required key request")},
      {"record_learning_observation", R"({"request":{}})", rejection(kDisabled)},
      {"record_learning_observation", R"({"request":5})", rejection(kDisabled)},
      {"upsert_learning_hint", R"({"request":null})", rejection(kDisabled)},
      {"upsert_learning_hint", R"({"request":"hint"})", rejection(kDisabled)},
      {"delete_learning_hint", R"({"profileKey":"learning:1","hintId":"hint-1"})", rejection(kDisabled)},
      {"delete_learning_hint", R"({"profileKey":"","hintId":""})", rejection(kDisabled)},
      // profileKey is read first: its error wins even though hintId is missing too.
      {"delete_learning_hint", R"({"profileKey":5})",
       invalid("delete_learning_hint", "profileKey", "invalid type: integer `5`, expected a string")},
      {"delete_learning_hint", R"({"profileKey":"k"})",
       invalid("delete_learning_hint", "hintId", "command delete_learning_hint missing required key hintId")},
      {"delete_learning_hint", R"({"profileKey":"k","hintId":null})",
       invalid("delete_learning_hint", "hintId", "invalid type: null, expected a string")},
      {"forget_learning_profile", R"({"profileKey":""})", rejection(kDisabled)},
      {"forget_learning_profile", R"({"profileKey":"learning:1"})", rejection(kDisabled)},
      {"forget_learning_profile", R"({"profileKey":null})",
       invalid("forget_learning_profile", "profileKey", "invalid type: null, expected a string")},
      {"forget_learning_profile", "{}",
       invalid("forget_learning_profile", "profileKey",
               "command forget_learning_profile missing required key profileKey")},
  };
  Harness h;
  // Both rounds share one harness, so state left by the first, such as a recorded run, would show
  // up as a different answer in the second.
  for (int round = 0; round < 2; ++round) {  // the same call gives the same answer
    for (const auto& c : cases) {
      auto reply = invoke_handler(command_table(), h.app, h.state, c.command, c.body);
      // The status is 422 for both kinds of answer, so the body check below is what separates a
      // disabled command from a refused argument.
      EXPECT_EQ(reply.status, 422) << c.command << " " << c.body;
      EXPECT_EQ(reply.body, c.answer) << c.command << " " << c.body;
    }
  }
  // The test creates none of the directories named in the variables, so even an empty .config left
  // behind by a command fails this.
  EXPECT_TRUE(fs::is_empty(home.path()));
}

}  // namespace
}  // namespace vrl::app
