// `vrl_diagnostics host` end to end: request lines written to its standard
// input, its answers compared byte for byte, and how it ends.
#include <gtest/gtest.h>

#include "diagnostics/tests/host_session.h"
#include "diagnostics/tests/vanilla_stack_document.h"
#include "platform/test_support/test_support.h"
#include "platform/test_support/zip_fixture.h"
#include "worldgen_core/sampler/output/region_metrics.h"
#include "worldgen_core/sampler/output/region_scan.h"
#include "worldgen_core/sampler/service/stack_install.h"
#include "worldgen_core/sampler/service/vanilla_fill_in.h"
#include "worldgen_core/sources/preview_stack_builder.h"

namespace vrl::diagnostics::testing {
namespace {

namespace fs = std::filesystem;

constexpr char kDeeper[] = "datapack_zip:datapacks/deeper-oceans.zip";

json::SortedJson vanilla_stack() { return vanilla_stack_document("0"); }

// A real datapack's stack, as the page would upload it.
json::SortedJson deeper_oceans_stack(const fs::path& profile) {
  // The archive has to be in the profile before the stack is built, since kDeeper names it by its
  // path inside that folder.
  vrl::testing::write_zip_of_folder(profile / "datapacks/deeper-oceans.zip",
                                    vrl::testing::realdata_dir() / "datapacks/deeper-oceans");
  auto stack = wg::build_preview_stack(profile.string(), {kDeeper}, "0", "minecraft:overworld", "1_21_1", true);
  EXPECT_TRUE(stack) << stack.error();
  // Serialized and parsed again so that the stack can be placed in a request as its payload
  // member.
  return json::parse_sorted(wg::serialize_preview_stack(*stack).value()).value();
}

// Asks for a square of 256 by 256 blocks and leaves out topN and seaLevel, so that the host has to
// supply both.
json::SortedJson metrics_request(const std::string& id, const std::string& revision) {
  return {{"requestId", id}, {"command", "metrics"}, {"revision", revision}, {"minBlockX", 0},
          {"minBlockZ", 0},  {"maxBlockX", 256},     {"maxBlockZ", 256},     {"gridSize", 8}};
}

// The report the sampling service gives in process for the same stack,
// with top-N 16 and the given sea level: what the host's defaults must be.
std::string in_process_report(const json::SortedJson& stack, const std::string& revision, double sea_level = 63.0) {
  // A separate service computes the expected value, so the tests compare the host with the
  // sampler's current results and need no stored numbers. The stack must be applied under the
  // revision before the scan can name it.
  auto service = wg::spawn_sampler_threads(1).value();
  EXPECT_TRUE(wg::apply_preview_stack(service, revision, json::dump_compact(stack), std::nullopt));
  wg::RegionMetricsRequest request;
  request.revision = revision;
  request.maxBlockX = 256;
  request.maxBlockZ = 256;
  request.gridSize = 8;
  request.topN = 16;
  request.seaLevel = sea_level;
  auto report = wg::scan_region_metrics_job(service, request);
  EXPECT_TRUE(report) << report.error().message;
  // Parsing into sorted members and dumping compactly gives the text one fixed member order and
  // spacing, which the byte for byte comparison with the host's answer needs.
  return json::dump_compact(json::parse_sorted(wg::region_metrics_to_json(*report)).value());
}

std::string invalid_prefix() { return R"({"error":{"code":"REQUEST_INVALID","message":")"; }
// The id is "unknown" even when the refused line carried one, as the lines with ids "d", "w" and
// "n" below do.
std::string invalid_suffix() { return R"("},"ok":false,"requestId":"unknown","schema":"veyra.vrl.cli-response.v1"})"; }

TEST(HeadlessHost, AnswersEveryLineInOrderAndStopsReadingAtShutdown) {
  vrl::testing::TempDir dir;
  const std::string vanilla = in_process_report(vanilla_stack(), "v:1");
  // Spells out the defaults, so m1 and m2 must give the same report; a changed default in the host
  // would break m1 alone.
  auto explicit_defaults = metrics_request("m2", "v:1");
  explicit_defaults["topN"] = 16;
  explicit_defaults["seaLevel"] = 63.0;
  auto without_grid = metrics_request("m3", "v:1");
  without_grid.erase("gridSize");
  const fs::path after = dir.path() / "after.db";
  // The first three lines are blank and get no answer: one empty, one of spaces and a tab, one of
  // a no-break space and an em space in UTF-8. The mix of "\n" and "\r\n" checks that both endings
  // are accepted. The last line follows the shutdown and would use a database at the path "after"
  // if it were handled.
  const std::string input =
      "\n"
      " \t  \n"
      "\xc2\xa0\xe2\x80\x83\r\n" +
      json::dump_compact(json::SortedJson{
          {"requestId", "u"}, {"command", "upload"}, {"revision", "v:1"}, {"payload", vanilla_stack()}}) +
      "\r\n" + request_line(metrics_request("m1", "v:1")) + request_line(explicit_defaults) +
      request_line(without_grid) +
      R"({"requestId":"m4","command":"metrics","gridSize":8})"
      "\n"
      "{\"requestId\":\"bad\",\n"
      R"({"requestId":"d","command":"metrics","command":"shutdown"})"
      "\n"
      R"({"requestId":"w","command":"shutdown","gridSize":"8"})"
      "\n"
      R"({"requestId":"n","command":"shutdown","topN":-1})"
      "\n"
      R"({"requestId":"U","command":"Upload"})"
      "\n"
      R"({"requestId":"b","command":"upload","revision":"v:2","baseRevision":"never","payload":{}})"
      "\n"
      R"({"requestId":"r","command":"upload","revision":null,"payload":{}})"
      "\n"
      R"({"requestId":"l","command":"learning.load","payload":{}})"
      "\n"
      R"({"requestId":"ll","command":"learning.load"})"
      "\n"
      R"({"requestId":"lp","command":"learning.load","databasePath":"x.db"})"
      "\n"
      R"({"requestId":"up","command":"upload","revision":"v:3"})"
      "\n"
      R"({"requestId":"dd","command":"Upload","other":1,"other":2})"
      "\n" +
      request_line(metrics_request("x", "nope")) + request_line(metrics_request("m5", "v:1")) +
      R"({"requestId":"s","command":"shutdown","unknown":[1,2]})"
      "\n" +
      learning_line("after", "learning.load", after.string(), {{"profileKey", "p"}});

  // One entry for each answered line, in input order. The three blank lines and the line after
  // shutdown have none, so 24 input lines give 20 answers. An empty string marks a REQUEST_INVALID
  // answer whose message is not compared word for word. The m5 entry shows that v:1 is still
  // installed after all the failures between.
  const std::vector<std::string> expected = {
      success_line("u", R"({"revision":"v:1"})"),
      success_line("m1", vanilla),
      success_line("m2", vanilla),
      failure_line_of("m3", "ARGUMENT_INVALID", "missing required field gridSize"),
      failure_line_of("m4", "ARGUMENT_INVALID", "missing required field revision"),
      "",  // not JSON
      "",  // a member given twice
      "",  // a wrong type in a member shutdown does not use
      "",  // a negative top-N
      failure_line_of("U", "COMMAND_UNSUPPORTED", "unsupported host command Upload"),
      failure_line_of("b", "SAMPLER_UPLOAD_FAILED", "unknown base preview stack revision 'never'"),
      failure_line_of("r", "ARGUMENT_INVALID", "missing required field revision"),
      failure_line_of("l", "ARGUMENT_INVALID", "missing required field databasePath"),
      failure_line_of("ll", "ARGUMENT_INVALID", "missing required field databasePath"),
      failure_line_of("lp", "ARGUMENT_INVALID", "missing required field payload"),
      failure_line_of("up", "ARGUMENT_INVALID", "missing required field payload"),
      // Members the host does not know may repeat: they are ignored.
      failure_line_of("dd", "COMMAND_UNSUPPORTED", "unsupported host command Upload"),
      failure_line_of("x", "METRICS_FAILED", "unknown preview stack revision 'nope'"),
      success_line("m5", vanilla),
      success_line("s", R"({"shutdown":true})"),
  };
  const auto answers = host_answers(input);
  // Has to stop the test on a mismatch, because the loop indexes both lists by the same position.
  ASSERT_EQ(answers.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(i);
    if (expected[i].empty()) {
      // Only the fixed start and end are compared, as the message in the middle is the parser's
      // own. The size check demands at least one byte of message between them.
      EXPECT_TRUE(answers[i].starts_with(invalid_prefix()) && answers[i].ends_with(invalid_suffix()) &&
                  answers[i].size() > invalid_prefix().size() + invalid_suffix().size())
          << answers[i];
    } else {
      EXPECT_EQ(answers[i], expected[i]);
    }
  }
  // The line after shutdown was never handled.
  EXPECT_FALSE(fs::exists(after));
}

// A real datapack's stack and the vanilla End, scanned without a sea level:
// each against its own sea, as the service scans it in process.
TEST(HeadlessHost, MetricsScanEachStackAgainstItsOwnSea) {
  vrl::testing::TempDir dir;
  // The End document is the vanilla one with the dimension and its matching fingerprint changed;
  // everything else stays the same.
  json::SortedJson end = vanilla_stack();
  end["dimension"] = "minecraft:the_end";
  end["sourceStackFingerprint"] = "vanilla:1.21.1:minecraft:the_end";
  // The sea level goes only to the in-process scan. The host's request carries none, so the
  // reports can agree only if the host finds 63 for the first stack and 0 for the End by itself.
  const struct {
    const char* revision;
    json::SortedJson stack;
    double sea_level;
  } cases[] = {
      {"d:1", deeper_oceans_stack(dir.path() / "profile"), 63.0},
      {"e:1", end, 0.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.revision);
    const auto answers = host_answers(
        request_line({{"requestId", "u"}, {"command", "upload"}, {"revision", c.revision}, {"payload", c.stack}}) +
        request_line(metrics_request("m", c.revision)));
    EXPECT_EQ(answers,
              (std::vector<std::string>{success_line("u", std::string(R"({"revision":")") + c.revision + "\"}"),
                                        success_line("m", in_process_report(c.stack, c.revision, c.sea_level))}));
  }
}

TEST(HeadlessHost, ADeltaUploadGoesOverItsBaseRevision) {
  // Holds nothing but the seed, so a scan of v:2 can only work if all other members come from v:1.
  json::SortedJson delta = {{"seed", "12345"}};
  const auto answers = host_answers(
      request_line({{"requestId", "1"}, {"command", "upload"}, {"revision", "v:1"}, {"payload", vanilla_stack()}}) +
      request_line({{"requestId", "2"},
                    {"command", "upload"},
                    {"revision", "v:2"},
                    {"baseRevision", "v:1"},
                    {"payload", delta}}) +
      request_line(metrics_request("3", "v:2")));
  // The expected report comes from the full document with the seed replaced, uploaded whole.
  // Equality shows that the delta overrides the base member and leaves the rest alone.
  json::SortedJson reseeded = vanilla_stack();
  reseeded["seed"] = "12345";
  ASSERT_EQ(answers.size(), 3u);
  EXPECT_EQ(answers[1], success_line("2", R"({"revision":"v:2"})"));
  EXPECT_EQ(answers[2], success_line("3", in_process_report(reseeded, "v:2")));
}

// Numbers changed over an installed revision: the stack scans as the whole
// changed document does, and a malformed change refuses the line.
TEST(HeadlessHost, AnUploadsChangesAreMadeOverItsBaseRevision) {
  // The pointer walks into the resource's JSON: the member "argument", then "xz_scale" inside it,
  // whose number becomes 0.3.
  const json::SortedJson change = {{"kind", "density_function"},
                                   {"resource", "minecraft:overworld/continents"},
                                   {"pointer", "/argument/xz_scale"},
                                   {"value", 0.3}};
  // Both uploads over v:1 have an empty payload, so the change list alone makes the difference.
  // The fourth request puts a plain string where a change object belongs.
  const auto answers = host_answers(
      request_line({{"requestId", "1"}, {"command", "upload"}, {"revision", "v:1"}, {"payload", vanilla_stack()}}) +
      request_line({{"requestId", "2"},
                    {"command", "upload"},
                    {"revision", "v:2"},
                    {"baseRevision", "v:1"},
                    {"payload", json::SortedJson::object()},
                    {"changes", json::SortedJson::array({change})}}) +
      request_line(metrics_request("3", "v:2")) +
      request_line({{"requestId", "4"},
                    {"command", "upload"},
                    {"revision", "v:3"},
                    {"baseRevision", "v:1"},
                    {"payload", json::SortedJson::object()},
                    {"changes", json::SortedJson::array({"x"})}}));
  // The whole changed document: the vanilla members filled in, then the number changed.
  json::SortedJson changed = vanilla_stack();
  ASSERT_TRUE(wg::fill_in_vanilla_preview_defaults(changed));
  ASSERT_TRUE(wg::apply_stack_changes(changed, std::vector{*wg::stack_change_from_json(change)}));
  ASSERT_EQ(answers.size(), 4u);
  EXPECT_EQ(answers[1], success_line("2", R"({"revision":"v:2"})"));
  EXPECT_EQ(answers[2], success_line("3", in_process_report(changed, "v:2")));
  // A malformed change fails while the request is being read, not while it is installed, so the
  // answer is REQUEST_INVALID with the id "unknown" although the line said "4".
  EXPECT_EQ(answers[3],
            invalid_prefix() + "invalid member changes: a stack change must be an object" + invalid_suffix());
}

TEST(HeadlessHost, LinesBeyondTheReadersDepthAreRefusedAndTheHostGoesOn) {
  // 600 nested arrays pass the limit of 512. The brackets balance, so depth is the only reason to
  // refuse the line. Its command is shutdown: were it obeyed, the next line would get no answer.
  const std::string deep =
      R"({"requestId":"deep","command":"shutdown","payload":)" + std::string(600, '[') + std::string(600, ']') + "}\n";
  const auto answers = host_answers(deep + R"({"requestId":"next","command":"shutdown"})"
                                           "\n");
  ASSERT_EQ(answers.size(), 2u);
  EXPECT_EQ(answers[0], invalid_prefix() + "JSON nesting exceeds the depth limit of 512" + invalid_suffix());
  EXPECT_EQ(answers[1], success_line("next", R"({"shutdown":true})"));
}

// Running out of input is a normal end with code 0 and a silent error stream, while a failed read
// or write ends the host with code 3 and a message. Bytes that are not UTF-8 count as a failed
// read and end the host, unlike malformed JSON, which only costs that one line. The byte 0xff can
// never occur in UTF-8.
TEST(HeadlessHost, HowTheHostEndsWithoutShutdown) {
  const struct {
    const char* name;
    std::string input;
    bool close_output;
    int exit_code;
    std::string error_start;
  } cases[] = {
      {"end of input",
       R"({"requestId":"1","command":"Upload"})"
       "\n",
       false, 0, ""},
      {"nothing at all", "", false, 0, ""},
      {"a last line without its feed", R"({"requestId":"1","command":"shutdown"})", false, 0, ""},
      {"a line that is not UTF-8", "{\"requestId\":\"\xff\"}\n", false, 3,
       "VRL headless host failed: read host request: "},
      {"a closed standard output",
       R"({"requestId":"1","command":"Upload"})"
       "\n",
       true, 3, "VRL headless host failed: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ChildProcess child = spawn_diagnostics({"host"}, true);
    if (c.close_output) {
      // Closed before any input is sent, so the host's first answer has nowhere to go. The host
      // must turn the failed write into exit code 3 and a message, and not be ended by a signal.
      close(child.out);
      // Marks the descriptor as gone, because the closed number could be reused for another file
      // and must not be read or closed again.
      child.out = -1;
    }
    const ProgramRun run = finish_child(child, c.input);
    EXPECT_EQ(run.exit_code, c.exit_code);
    if (c.error_start.empty()) {
      EXPECT_EQ(run.err, "");
    } else {
      // Only the start is fixed, since the rest can hold system error text; the closing line feed
      // shows that the message was written out whole.
      EXPECT_TRUE(run.err.starts_with(c.error_start) && run.err.ends_with("\n")) << run.err;
    }
  }
}

}  // namespace
}  // namespace vrl::diagnostics::testing
