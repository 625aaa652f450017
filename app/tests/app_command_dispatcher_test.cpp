/*
 * Checks the path from a command name and a raw body to the reply: its status, content type and
 * bytes. Two tests use a small table of stub handlers, each standing for one kind of outcome, and
 * run it through invoke_handler. The last test leaves the stubs aside and compares the program's
 * own table with the shared command list.
 */
#include "app/command_dispatcher.h"

#include <gtest/gtest.h>

#include "app/invoke_handler.h"
#include "contract/command_names.h"

namespace vrl::app {
namespace {

// blocking must come before app, which is initialised from it.
struct Harness {
  shell::BlockingPool blocking{2};
  AppHandle app{blocking, {}};
  ManagedState state{*wg::spawn_sampler_threads(1)};
};

// Counts the echo_count calls that got past their arguments. It is shared by the whole process, so
// a test that checks it has to reset it first.
int ran = 0;

CommandResult echo_count(CommandContext& context) {
  auto count = context.args.required<std::uint32_t>("count");
  // Returning before the increment is what lets ran tell a refused call from one that did its
  // work.
  if (!count) return fail(count.error());
  ++ran;
  return CommandReply(json::Json{{"count", *count}});
}

// The zero byte in the middle would cut the reply short if it were handled as a C string on the
// way.
CommandResult tile_bytes(CommandContext&) { return CommandReply(Bytes{0x56, 0x00, 0xff}); }

CommandResult superseded(CommandContext&) {
  // Carries a kind of its own, where the failures built from text alone are answered as "failed".
  return fail({FailureKind::stale_render_run, "stale render run '4' for layer 'main' (latest is 5)"});
}

CommandResult nothing(CommandContext&) { return CommandReply(json::Json(nullptr)); }

CommandResult broken(CommandContext& context) {
  // A task that hands its work to the blocking pool and the job fails.
  auto job = context.app.blocking().run([]() -> int { throw std::runtime_error("boom"); });
  // The exception comes back from run as an error: boom becomes "job failed: boom", and the prefix
  // here makes it "sampler task join failed: job failed: boom".
  return fail("sampler task join failed: " + job.error());
}

CommandTable table() {
  CommandTable t;
  t.add({"echo_count", Handling::sync, echo_count});
  t.add({"sample_preview_tile", Handling::task, tile_bytes});
  t.add({"pending_update_startup", Handling::sync, nothing});
  t.add({"scan_region_metrics", Handling::task, broken});
  t.add({"set_current_viewport_render_run", Handling::task, superseded});
  return t;
}

TEST(CommandDispatcher, NamesMatchExactly) {
  Harness h;
  CommandTable commands = table();
  for (const char* name : {"Echo_count", "echo_count ", " echo_count", "echo-count", ""}) {
    EXPECT_FALSE(dispatch_command(commands, {name, json::Json::object(), h.app, h.state})) << "'" << name << "'";
  }
  auto reply = invoke_handler(commands, h.app, h.state, "echo_count ", "{}");
  EXPECT_EQ(reply.status, 422);
  EXPECT_EQ(reply.content_type, "application/json");
  // The doubled space is intended: the name's own trailing blank is followed by the one in the
  // message.
  EXPECT_EQ(reply.body, R"({"kind":"failed","message":"Command echo_count  not found"})");
}

// A rejection keeps the failure's kind beside its text, which passes unchanged.
TEST(CommandDispatcher, AnswersJsonBytesNullOrTheRejection) {
  Harness h;
  CommandTable commands = table();
  ran = 0;
  struct Case {
    const char* command;
    const char* body;
    // 400 is for a body that is not valid JSON or not an object, answered in plain text; 422 is
    // for a command that refuses or fails, answered as JSON. An empty body counts as having no
    // arguments, so it gets 422 for the missing count.
    int status;
    const char* content_type;
    // A std::string so that the byte reply can be given with its length, 3, and keep its embedded
    // zero. The stale row needs the j delimiter because its text contains a parenthesis followed
    // by a quote, which would end a plain raw string.
    std::string reply;
  } cases[] = {
      {"echo_count", R"({"count":3})", 200, "application/json", R"({"count":3})"},
      {"echo_count", "", 422, "application/json",
       R"({"kind":"failed","message":"invalid args `count` for command `echo_count`: )"
       R"(command echo_count missing required key count"})"},
      {"echo_count", R"({"count":-3})", 422, "application/json",
       R"({"kind":"failed","message":"invalid args `count` for command `echo_count`: )"
       R"(invalid value: integer `-3`, expected u32"})"},
      {"echo_count", "[1]", 400, "text/plain; charset=utf-8", "Command arguments must be a JSON object, not array."},
      {"echo_count", R"({"count":3,"count":4})", 400, "text/plain; charset=utf-8",
       "Command arguments are not valid JSON: duplicate key 'count'"},
      {"echo_count", R"({"count":3)", 400, "text/plain; charset=utf-8",
       "Command arguments are not valid JSON: [json.exception.parse_error.101] parse error at line 1, column 11: "
       "syntax error while parsing object - unexpected end of input; expected '}'"},
      {"sample_preview_tile", "{}", 200, "application/octet-stream", std::string("V\0\xff", 3)},
      {"pending_update_startup", "{}", 200, "application/json", "null"},
      {"scan_region_metrics", "{}", 422, "application/json",
       R"({"kind":"failed","message":"sampler task join failed: job failed: boom"})"},
      {"set_current_viewport_render_run", "{}", 422, "application/json",
       R"j({"kind":"stale-render-run","message":"stale render run '4' for layer 'main' (latest is 5)"})j"},
  };
  for (const auto& c : cases) {
    auto reply = invoke_handler(commands, h.app, h.state, c.command, c.body);
    EXPECT_EQ(reply.status, c.status) << c.command << " " << c.body;
    EXPECT_EQ(reply.content_type, c.content_type) << c.command << " " << c.body;
    EXPECT_EQ(reply.body, c.reply) << c.command << " " << c.body;
  }
  EXPECT_EQ(ran, 1);  // refused arguments never reach the work
}

// The page is typed against the same list, so a name it calls is one the program serves.
TEST(CommandDispatcher, TheProgramsTableIsExactlyTheSharedCommandList) {
  const CommandTable& commands = command_table();
  for (const auto& row : contract::kServedCommands) {
    const CommandEntry* entry = commands.find(row.name);
    ASSERT_NE(entry, nullptr) << row.name;
    EXPECT_EQ(entry->handling, row.task ? Handling::task : Handling::sync) << row.name;
  }
  // Each listed name was found above, so as long as the list has no duplicates, equal sizes rule
  // out extra entries in the table.
  EXPECT_EQ(commands.size(), contract::kServedCommands.size()) << "the table serves a command the list lacks";
}

}  // namespace
}  // namespace vrl::app
