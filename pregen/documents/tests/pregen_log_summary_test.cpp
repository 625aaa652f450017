/*
 * Feeds progress lines of a pregeneration log to the parser and compares each summary with
 * expected values, then checks how several lines reduce to one summary and how a state file is
 * read. The single-line tests go through summary_json, which turns the parsed record into JSON so
 * that one table can compare numbers, text, arrays and nulls alike. The last test writes real
 * files into a temporary folder, because the error texts it expects contain the path.
 */
#include "pregen/documents/pregen_log_summary.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "contract/command_types_json.h"
#include "platform/json_io.h"
#include "platform/test_support/test_support.h"
#include "pregen/documents/pregen_state_reader.h"
#include "pregen/documents/tests/managed_world_fixture.h"

namespace vrl::pregen {
namespace {

// A line that the parser gives nothing for becomes JSON null, so a test can tell a dropped line
// from a summary in which one field is null.
json::Json summary_json(const std::string& line) {
  auto summary = parse_pregen_log_line(line);
  return summary ? contract::record_json(*summary) : json::Json(nullptr);
}

TEST(PregenLogSummary, TheReferenceLine) {
  const std::string line =
      "  [VEYRA-PREGEN] RUNNING chunks=120/400 regions=1/4 percent=30 cps=12.5 eta=00:00:56 chunk=-3,7 region=-1,0";
  // Comparing the dumped text fixes the order of the keys as well as their values. The status is
  // lower-cased, while lastMessage keeps the line as it came, its two leading spaces included.
  EXPECT_EQ(json::dump_compact(summary_json(line)),
            R"({"status":"running","completedChunks":120,"totalChunks":400,"completedRegions":1,"totalRegions":4,)"
            R"("percent":30,"chunksPerSecond":12.5,"etaSeconds":56,"currentChunk":[-3,7],"currentRegion":[-1,0],)"
            R"("lastMessage":"  [VEYRA-PREGEN] RUNNING chunks=120/400 regions=1/4 percent=30 cps=12.5 eta=00:00:56 )"
            R"(chunk=-3,7 region=-1,0"})");
}

// One field of the summary for one line; null: the line gives nothing.
TEST(PregenLogSummary, FieldRules) {
  // A null value beside a named field means that the line is still accepted and only that field is
  // unset.
  struct Case {
    std::string line;
    std::string field;  // empty: the whole line gives nothing
    json::Json value;
  };
  // A bad chunks or regions pair drops the whole line; a bad chunk, percent, eta or cps only nulls
  // its own field. Limits are tested on both sides: 18446744073709551615 is the largest unsigned
  // 64-bit total, and 2147483648 is one too many for a 32-bit coordinate. An eta is read from the
  // right, so 1:30 is 60 + 30 = 90 and 1:00:05 is 3600 + 5 = 3605. A repeated key takes its last
  // value even when that one is bad, so percent=10 percent=x gives null.
  const std::vector<Case> cases = {
      {"[veyra-pregen] running", "", nullptr},
      {"[VEYRA-PREGEN]", "", nullptr},
      {"[VEYRA-PREGEN]   ", "", nullptr},
      {"[VEYRA-PREGEN] done chunks=5/x", "", nullptr},
      {"[VEYRA-PREGEN] done regions=-1/2", "", nullptr},
      {"[VEYRA-PREGEN] done chunks=5", "", nullptr},
      {"[VEYRA-PREGEN] done chunk=5/x", "currentChunk", nullptr},
      {"[VEYRA-PREGEN] done chunk=5/x", "status", "done"},
      {"[VEYRA-PREGEN] done chunk=+5,-2147483648", "currentChunk", {5, -2147483648LL}},
      {"[VEYRA-PREGEN] done chunk=1,2147483648", "currentChunk", nullptr},
      {"[VEYRA-PREGEN] done chunks=+1/18446744073709551615", "totalChunks", 18446744073709551615ULL},
      {"[VEYRA-PREGEN] done chunks=1/18446744073709551616", "", nullptr},
      {"[VEYRA-PREGEN] done CHUNKS=1/2", "completedChunks", nullptr},
      {"[VEYRA-PREGEN] done percent=100", "percent", 100},
      {"[VEYRA-PREGEN] done percent=101", "percent", nullptr},
      {"[VEYRA-PREGEN] done percent=-1", "percent", nullptr},
      {"[VEYRA-PREGEN] done percent=256", "percent", nullptr},
      {"[VEYRA-PREGEN] done eta=UNKNOWN", "etaSeconds", nullptr},
      {"[VEYRA-PREGEN] done eta=1:2:3:4", "etaSeconds", nullptr},
      {"[VEYRA-PREGEN] done eta=1::2", "etaSeconds", nullptr},
      {"[VEYRA-PREGEN] done eta=1:30", "etaSeconds", 90},
      {"[VEYRA-PREGEN] done eta=1:00:05", "etaSeconds", 3605},
      {"[VEYRA-PREGEN] done eta=75", "etaSeconds", 75},
      {"[VEYRA-PREGEN] done cps=NaN", "chunksPerSecond", nullptr},
      {"[VEYRA-PREGEN] done cps=inf", "chunksPerSecond", nullptr},
      {"[VEYRA-PREGEN] done cps=+3", "chunksPerSecond", 3.0},
      {"[VEYRA-PREGEN] done cps=fast", "chunksPerSecond", nullptr},
      {"[VEYRA-PREGEN] done percent=10 percent=x", "percent", nullptr},
      {"[VEYRA-PREGEN] done region=1,2 region=3,4", "currentRegion", {3, 4}},
      {"[VEYRA-PREGEN] done key=a=b plain", "status", "done"},
      {"[VEYRA-PREGEN]\u3000Paused\u00a0chunks=1/2", "completedChunks", 1},
      {"[VEYRA-PREGEN]\u3000Paused\u00a0chunks=1/2", "status", "paused"},
  };
  for (const auto& c : cases) {
    const json::Json summary = summary_json(c.line);
    if (c.field.empty()) {
      EXPECT_TRUE(summary.is_null()) << c.line;
      continue;
    }
    // A line dropped by mistake ends the whole test here, before the field is looked up in
    // something that is not an object.
    ASSERT_TRUE(summary.is_object()) << c.line;
    EXPECT_EQ(summary[c.field], c.value) << c.line << " " << c.field;
  }
}

TEST(PregenLogSummary, TheLastProgressLineWins) {
  EXPECT_FALSE(summarize_pregen_log({}));
  // The third line has the marker but an unreadable chunks pair, and the fourth has no marker.
  // Neither gives a summary, so the result is the 20 percent of the second line, not the 10 of the
  // first.
  auto summary = summarize_pregen_log({"[VEYRA-PREGEN] running percent=10", "[VEYRA-PREGEN] running percent=20",
                                       "[VEYRA-PREGEN] done chunks=bad", "[Server thread/INFO]: Done"});
  ASSERT_TRUE(summary);
  EXPECT_EQ(summary->percent, 20);
}

TEST(PregenStateReader, ReadsAnyJsonAndNamesThePathAsGiven) {
  vrl::testing::TempDir dir;
  const std::string path = (dir.path() / "state.json").string();
  testing::write_file(path, R"({"status":"prepared","n":[1,2]})");
  auto read = read_pregen_state_json(path);
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ((*read)["n"], json::Json({1, 2}));

  const std::string missing = (dir.path() / "none.json").string();
  EXPECT_EQ(read_pregen_state_json(missing).error(),
            "Could not read pregen state " + missing + ": No such file or directory");
  testing::write_file(path, "{\"status\":");
  // What follows the path is the JSON parser's own wording, so only the start of the message is
  // compared.
  EXPECT_TRUE(read_pregen_state_json(path).error().starts_with("Could not parse pregen state " + path + ": "));
}

}  // namespace
}  // namespace vrl::pregen
