// "terrain export" run as the built program on a profile folder made here
// from the real deeper-oceans datapack: the order of its checks, the
// identity it records, its answer, and both file forms read back.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>

#include <bit>
#include <cstdint>
#include <fstream>
#include <optional>
#include <regex>

#include "contract/command_types_json.h"
#include "diagnostics/tests/diagnostics_process.h"
#include "platform/digest.h"
#include "platform/json_io.h"
#include "platform/test_support/zip_fixture.h"
#include "profiles/profile_scan.h"
#include "worldgen_core/sources/preview_stack_builder.h"

namespace vrl::diagnostics::testing {
namespace {

namespace fs = std::filesystem;

// Runs "terrain export" and reads back what it wrote, in both its JSON and its binary form. The
// suite packs the real datapack into one temporary profile and makes one output folder, which the
// tests share under different file names. export_args and region build the command lines, and
// read_binary_fixture decodes the binary form independently of the program. The tests cover the
// order of the checks, the recorded identity, cells without a surface, replacing existing outputs
// and a write that fails partway.
constexpr char kDeeper[] = "datapack_zip:datapacks/deeper-oceans.zip";

class DiagnosticsTerrainExport : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new vrl::testing::TempDir();
    vrl::testing::write_zip_of_folder(profile() / "datapacks/deeper-oceans.zip",
                                      vrl::testing::realdata_dir() / "datapacks/deeper-oceans");
    // The tests place their own files here before running the program, so the folder has to exist
    // first.
    fs::create_directories(out());
  }
  static void TearDownTestSuite() { delete dir_; }
  static fs::path profile() { return dir_->path() / "profile"; }
  static fs::path out() { return dir_->path() / "out"; }

  // 16 x 8 cells at step 8 across the coast near the origin.
  static std::vector<std::string> region() {
    // The upper bounds are exclusive: 128 / 8 gives 16 columns and 64 / 8 gives 8 rows, 128 cells
    // in total.
    return {"--min-x", "-64", "--min-z", "-32", "--max-x", "64", "--max-z", "32", "--step", "8"};
  }

  // Puts the fixed words first and the case's own words last. Passing false for with_source leaves
  // the source out, so a test can show which checks run before sources are required.
  static std::vector<std::string> export_args(const std::vector<std::string>& rest, bool with_source = true) {
    std::vector<std::string> arguments = {"terrain", "export", "--json", "--profile", profile().string()};
    if (with_source) arguments.insert(arguments.end(), {"--source", kDeeper});
    arguments.insert(arguments.end(), rest.begin(), rest.end());
    return arguments;
  }

  static vrl::testing::TempDir* dir_;
};

vrl::testing::TempDir* DiagnosticsTerrainExport::dir_ = nullptr;

// The first list is taken by value and extended, so the caller's list stays unchanged and calls
// can be nested.
std::vector<std::string> concat(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Keys come in the object's sorted order, so expected lists are alphabetical.
std::vector<std::string> keys_of(const json::SortedJson& object) {
  std::vector<std::string> keys;
  for (const auto& [key, value] : object.items()) keys.push_back(key);
  return keys;
}

// Gives an empty string when the file cannot be opened, so an empty result does not by itself mean
// that an empty file exists.
std::string read_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// What a path-planning tool would do with the binary form.
struct BinaryCell {
  // The fields follow the record's order on disk: three floats of 4 bytes, 2 bytes of biome, 1 of
  // flags and 1 reserved, 16 bytes in all.
  float height;
  float slope_rise;
  float slope_grade;
  // An index into the header's biomePalette, or 0xFFFF when the export was made with biomes off.
  std::uint16_t biome;
  // 1 for a water cell and 0 for a dry one; no other bit is expected.
  std::uint8_t flags;
  std::uint8_t reserved;
};

// The decoded header and the records after it. The cells stay in file order, row by row.
struct BinaryFixture {
  json::SortedJson header;
  std::vector<BinaryCell> cells;
};

// Reads four bytes with the lowest first, starting from the highest so that each shift makes room
// for the next. The bytes 01 02 00 00 give (2 << 8) | 1 = 513. The cast to unsigned char keeps
// bytes of 0x80 and above from being sign-extended. The caller must make sure that four bytes are
// there.
std::uint32_t read_u32(const std::string& bytes, std::size_t at) {
  std::uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

// The layout is 8 bytes of magic, a 4-byte header length, the JSON header, then 16-byte records to
// the end. A file that departs from this gives nullopt, which the tests turn into a failure.
std::optional<BinaryFixture> read_binary_fixture(const std::string& bytes) {
  // The length 8 is passed explicitly because the magic ends in two zero bytes; built from the
  // literal alone, the string would stop after six characters. The size is tested first so that
  // the length field can be read.
  if (bytes.size() < 12 || bytes.compare(0, 8, std::string("VRLTF2\0\0", 8)) != 0) return std::nullopt;
  const std::uint32_t length = read_u32(bytes, 8);
  if (bytes.size() < 12u + length) return std::nullopt;
  auto header = json::parse_sorted(bytes.substr(12, length));
  if (!header) return std::nullopt;
  const std::size_t records = bytes.size() - 12 - length;
  // The records must fill the rest of the file exactly and agree with the header: 128 cells need
  // 2048 bytes. A cut-off file or trailing bytes are therefore rejected.
  if (records % 16 != 0 || records / 16 != header->at("cellCount").get<std::uint64_t>()) return std::nullopt;
  BinaryFixture fixture{std::move(*header), {}};
  for (std::size_t at = 12 + length; at < bytes.size(); at += 16) {
    // bit_cast keeps the stored bit pattern, where a plain cast would convert the integer's value
    // to a float.
    fixture.cells.push_back({std::bit_cast<float>(read_u32(bytes, at)), std::bit_cast<float>(read_u32(bytes, at + 4)),
                             std::bit_cast<float>(read_u32(bytes, at + 8)),
                             static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[at + 12]) |
                                                        (static_cast<unsigned char>(bytes[at + 13]) << 8)),
                             static_cast<std::uint8_t>(bytes[at + 14]), static_cast<std::uint8_t>(bytes[at + 15])});
  }
  return fixture;
}

TEST_F(DiagnosticsTerrainExport, ChecksRunInTheirOrder) {
  const std::string fixture = (out() / "order.json").string();
  const std::string existing = (out() / "existing.json").string();
  // The temporary stream is closed at the end of this statement, so the text is on disk before the
  // program starts.
  std::ofstream(existing) << "keep";
  fs::create_directories(dir_->path() / "Saves");
  // The folder name is written with a capital S and must still be refused.
  const std::string in_saves = (dir_->path() / "Saves" / "f.json").string();
  const std::vector<std::string> to_fixture = {"--output", fixture};
  // Many cases also contain a fault that a later check would catch, so the message shows which
  // check ran first. The refused location comes without --min-x, and the bad step comes without a
  // source. "nan" parses as a number, gets past the option check and is stopped by the request
  // check under its other code.
  const struct {
    const char* name;
    std::vector<std::string> arguments;
    const char* code;
    std::string message;
  } cases[] = {
      {"no subcommand", {"terrain", "--json"}, "ARGUMENT_INVALID", "terrain requires the export subcommand"},
      {"force elsewhere is unknown",
       {"profile", "inspect", "--json", "--force"},
       "ARGUMENT_INVALID",
       "unknown option --force"},
      {"biomes spelled otherwise", export_args(concat(concat(region(), to_fixture), {"--biomes", "ON"})),
       "ARGUMENT_INVALID", "--biomes must be on or off"},
      {"format bin carries the export's code", export_args(concat(concat(region(), to_fixture), {"--format", "bin"})),
       "TERRAIN_EXPORT_INVALID", "format must be json or binary"},
      {"no output", export_args(region()), "ARGUMENT_INVALID", "missing required option --output"},
      {"refused location before a missing coordinate", export_args({"--output", in_saves, "--max-x", "64"}),
       "TERRAIN_EXPORT_WRITE_FAILED", "refusing terrain export inside a Minecraft instance or world directory"},
      {"existing output before a missing coordinate", export_args({"--output", existing}),
       "TERRAIN_EXPORT_WRITE_FAILED", "output exists; use --force to replace"},
      {"missing coordinate", export_args(to_fixture), "ARGUMENT_INVALID", "missing required option --min-x"},
      {"fractional coordinate", export_args(concat(to_fixture, {"--min-x", "1.0"})), "ARGUMENT_INVALID",
       "--min-x must be an integer"},
      {"sea level that is not a number", export_args(concat(concat(region(), to_fixture), {"--sea-level", "x"})),
       "ARGUMENT_INVALID", "--sea-level must be a number"},
      {"sea level not finite, found by the request check",
       export_args(concat(concat(region(), to_fixture), {"--sea-level", "nan"})), "TERRAIN_EXPORT_INVALID",
       "sea level must be finite"},
      {"request check before the sources",
       export_args({"--output", fixture, "--min-x", "0", "--min-z", "0", "--max-x", "6", "--max-z", "6", "--step", "3"},
                   false),
       "TERRAIN_EXPORT_INVALID", "step must be one of 1,2,4,8,16,32,64"},
      {"sources only after the request check", export_args(concat(region(), to_fixture), false), "ARGUMENT_INVALID",
       "at least one --source is required"},
  };
  for (const auto& c : cases) {
    const ProgramRun run = run_diagnostics(c.arguments);
    EXPECT_EQ(run.exit_code, 2) << c.name;
    EXPECT_EQ(with_request_id_masked(run), failure_line(c.code, c.message)) << c.name;
  }
  // One path serves many of the cases, so a file left by any of them would show up here.
  EXPECT_FALSE(fs::exists(fixture)) << "nothing is written before publishing";
  EXPECT_EQ(read_bytes(existing), "keep");
}

TEST_F(DiagnosticsTerrainExport, BothFormsCarryOneFixture) {
  const fs::path json_path = out() / "coast.json";
  const fs::path binary_path = out() / "coast.vrltf";
  // This run names neither format nor biomes, while the binary one names both. The matching hashes
  // and the JSON format in the answer show that JSON and biomes on are the defaults.
  const ProgramRun json_run = run_diagnostics(export_args(concat(region(), {"--output", json_path.string()})));
  const json::SortedJson json_result = result_of(json_run);
  const ProgramRun binary_run = run_diagnostics(
      export_args(concat(region(), {"--output", binary_path.string(), "--format", "binary", "--biomes", "on"})));
  const json::SortedJson binary_result = result_of(binary_run);

  EXPECT_EQ(keys_of(json_result), (std::vector<std::string>{"cellCount", "contentSha256", "depth", "fixtureId",
                                                            "format", "output", "schema", "width"}));
  EXPECT_EQ(json_result.at("format"), "json");
  EXPECT_EQ(binary_result.at("format"), "binary");
  EXPECT_EQ(json_result.at("output"), json_path.string());
  EXPECT_EQ(json_result.at("width"), 16);
  EXPECT_EQ(json_result.at("depth"), 8);
  EXPECT_EQ(json_result.at("cellCount"), 128);
  EXPECT_EQ(json_result.at("schema"), "veyra.path.mock-terrain-fixture.v2");
  EXPECT_EQ(binary_result.at("contentSha256"), json_result.at("contentSha256")) << "the hash ignores the form";
  EXPECT_EQ(binary_result.at("fixtureId"), json_result.at("fixtureId"));

  const std::string json_text = read_bytes(json_path);
  const json::SortedJson document = json::parse_sorted(json_text).value();
  EXPECT_EQ(document.at("id"), json_result.at("fixtureId"));
  EXPECT_EQ(document.at("contentSha256"), json_result.at("contentSha256"));
  // An array, so the order counts: this is the declared channel order, which differs from the
  // order of fields in a binary record.
  EXPECT_EQ(document.at("channels"), (json::SortedJson{"height", "water", "slopeRise", "slopeGrade", "biome"}));

  // The identity, rebuilt here from the same library calls.
  const json::SortedJson& identity = document.at("identity");
  auto summary = profiles::build_source_profile_summary(profile().string());
  ASSERT_TRUE(summary) << summary.error();
  auto stack = wg::build_preview_stack(profile().string(), {kDeeper}, "0", "minecraft:overworld", "1_21_1", true);
  ASSERT_TRUE(stack) << stack.error();
  // The exact serialized text is kept because worldgenResourceFingerprint is a hash of it; the
  // parsed copy just supplies the height values.
  const std::string stack_text = wg::serialize_preview_stack(*stack).value();
  const json::SortedJson payload = json::parse_sorted(stack_text).value();
  const json::SortedJson runtime = json::SortedJson(contract::record_json(*summary)).at("runtimeIdentity");
  // The three fingerprints are recorded as digests of longer texts: the summary's fingerprint, the
  // stack's fingerprint and the whole serialized stack. The Minecraft version comes from the
  // profile when it is known and otherwise falls back to the dotted "1.21.1", while the stack
  // builder takes the form with underscores.
  const json::SortedJson expected_identity = {
      {"dimension", "minecraft:overworld"},
      {"levelMaxY", payload.at("levelMaxY")},
      {"levelMinY", payload.at("levelMinY")},
      {"loaderId", runtime.at("loaderId")},
      {"loaderVersion", runtime.at("loaderVersion")},
      {"minecraftVersion", runtime.at("minecraftVersion").is_null() ? "1.21.1" : runtime.at("minecraftVersion")},
      {"oracleId", "vrl-native-surface"},
      {"oracleVersion", 1},
      {"previewHeightLimit", payload.at("y")},
      {"profileKey", "sha256:" + digest::sha256_hex(summary->fingerprint)},
      {"seaLevel", 63.0},
      {"seed", "0"},
      {"selectedSourceKeys", {kDeeper}},
      {"sourceStackFingerprint", "sha256:" + digest::sha256_hex(stack->source_stack_fingerprint)},
      {"surfaceAccuracy", "exact"},
      {"waterPolicyId", "vrl-preview-biome-or-below-sea"},
      {"waterPolicyVersion", 1},
      {"worldgenResourceFingerprint", "sha256:" + digest::sha256_hex(stack_text)},
  };
  EXPECT_EQ(identity, expected_identity);
  EXPECT_EQ(identity.size(), 18u);
  const std::regex digest_form("sha256:[0-9a-f]{64}");
  for (const char* key : {"profileKey", "sourceStackFingerprint", "worldgenResourceFingerprint"}) {
    EXPECT_TRUE(std::regex_match(identity.at(key).get<std::string>(), digest_form)) << key;
  }
  // The raw text is searched because the spelling 63.0, as opposed to 63, is no longer visible
  // once the document is parsed.
  EXPECT_NE(json_text.find(R"("seaLevel":63.0,"seed":"0")"), std::string::npos) << "written as given";

  // The binary form, read back, holds the JSON form's cells one by one.
  const auto binary = read_binary_fixture(read_bytes(binary_path));
  ASSERT_TRUE(binary);
  EXPECT_EQ(binary->header.at("identity"), identity);
  EXPECT_EQ(binary->header.at("biomePalette"), document.at("biomePalette"));
  EXPECT_EQ(binary->header.at("contentSha256"), document.at("contentSha256"));
  // The JSON form nests cells by row, while the binary form is flat with x running fastest. The
  // running index therefore equals row * 16 + column: row 2, column 3 is record 35.
  const json::SortedJson& rows = document.at("cells");
  ASSERT_EQ(rows.size(), 8u);
  std::size_t index = 0;
  // Both kinds must occur, or the comparison of the water flag would have been tried with one
  // value alone.
  bool some_water = false;
  bool some_land = false;
  for (const auto& row : rows) {
    ASSERT_EQ(row.size(), 16u);
    for (const auto& cell : row) {
      const BinaryCell& record = binary->cells.at(index);
      // Exact equality is intended: the decimal text in the JSON form must read back to the same
      // float that the binary form stores.
      EXPECT_EQ(record.height, cell.at("height").get<float>()) << index;
      EXPECT_EQ(record.slope_rise, cell.at("slopeRise").get<float>()) << index;
      EXPECT_EQ(record.slope_grade, cell.at("slopeGrade").get<float>()) << index;
      // The grade is the rise over one step of 8 blocks, so a rise of 4 gives 0.5. Dividing by a
      // power of two only changes the exponent for ordinary values, so no tolerance is needed.
      EXPECT_EQ(record.slope_grade, record.slope_rise / 8.0f) << index;
      EXPECT_EQ(record.biome, cell.at("biome").get<std::uint16_t>()) << index;
      EXPECT_EQ(record.flags, cell.at("water").get<bool>() ? 1 : 0) << index;
      EXPECT_EQ(record.reserved, 0) << index;
      (cell.at("water").get<bool>() ? some_water : some_land) = true;
      ++index;
    }
  }
  EXPECT_EQ(index, binary->cells.size());
  EXPECT_TRUE(some_water && some_land) << "the region should cross a coast";
}

// Most of the End is void: a fixture cannot mark a cell without a surface, so
// a rectangle holding void is refused, naming where it lies; one on the main
// island exports.
TEST_F(DiagnosticsTerrainExport, TheEndExportsOnlyRectanglesWithoutVoid) {
  const fs::path output = out() / "end.json";
  // Adds no --force, and both exports below use the same path. A file left behind by the refused
  // run would make the second one fail.
  const auto end_export = [&](std::vector<std::string> rectangle) {
    return export_args(concat(std::move(rectangle), {"--dimension", "minecraft:the_end", "--output", output.string()}));
  };
  // The rectangle is given in quart units, four blocks each, so 200 is block 800, as the message
  // spells out.
  const ProgramRun over_void = run_diagnostics(
      end_export({"--min-x", "200", "--min-z", "200", "--max-x", "216", "--max-z", "216", "--step", "4"}));
  EXPECT_EQ(over_void.exit_code, 2);
  EXPECT_EQ(
      with_request_id_masked(over_void),
      failure_line("TERRAIN_EXPORT_FAILED",
                   "non-finite terrain sample at 0,0: the rectangle holds void (no surface) at quart x 200, z 200 "
                   "(block x 800, z 800); a terrain fixture needs a surface at every cell and one step around "
                   "it, so choose a rectangle over land only, for example around an island (the End's main "
                   "island lies around block 0, 0)"));
  EXPECT_FALSE(fs::exists(output));

  const json::SortedJson island = result_of(run_diagnostics(
      end_export({"--min-x", "-12", "--min-z", "-12", "--max-x", "12", "--max-z", "12", "--step", "4"})));
  // 24 / 4 gives 6 cells a side, 36 in total.
  EXPECT_EQ(island.at("cellCount"), 36);
  const auto fixture = json::parse_sorted(read_bytes(output));
  ASSERT_TRUE(fixture);
  for (const auto& row : fixture->at("cells")) {
    for (const auto& cell : row) EXPECT_TRUE(cell.at("height").is_number()) << cell.dump();
  }
}

TEST_F(DiagnosticsTerrainExport, AnExistingOutputIsReplacedOnlyWithForce) {
  const fs::path output = out() / "replaced.bin";
  std::ofstream(output) << "older";
  const std::vector<std::string> rest =
      concat(region(), {"--output", output.string(), "--format", "binary", "--biomes", "off"});
  // Without --force the run must stop before touching the file; the older text is read back to
  // show that it did.
  const ProgramRun refused = run_diagnostics(export_args(rest));
  EXPECT_EQ(with_request_id_masked(refused),
            failure_line("TERRAIN_EXPORT_WRITE_FAILED", "output exists; use --force to replace"));
  EXPECT_EQ(read_bytes(output), "older");

  const json::SortedJson result = result_of(run_diagnostics(export_args(concat(rest, {"--force"}))));
  const auto binary = read_binary_fixture(read_bytes(output));
  ASSERT_TRUE(binary);
  EXPECT_EQ(binary->header.at("id"), result.at("fixtureId"));
  // Turning biomes off empties the palette, reduces the channels from five to four and sets each
  // record's biome to 0xFFFF, but the record keeps its size of 16 bytes.
  EXPECT_EQ(binary->header.at("biomePalette"), json::SortedJson::array());
  EXPECT_EQ(binary->header.at("channels").size(), 4u);
  for (const BinaryCell& cell : binary->cells) EXPECT_EQ(cell.biome, 0xFFFF);
  // No temporary file may remain next to the output after a successful replacement.
  for (const auto& entry : fs::directory_iterator(out())) {
    EXPECT_NE(entry.path().extension(), ".tmp") << entry.path();
  }
}

// With --force the guard judges the folder the output resolves to and what
// the output is: a link to a world's folder or to its level.dat, a pipe, a
// folder or a link to a device are refused, and the world keeps its file.
TEST_F(DiagnosticsTerrainExport, ForceReplacesOnlyARegularFileOutsideTheGameFolders) {
  const fs::path world = dir_->path() / ".minecraft" / "saves" / "World";
  fs::create_directories(world);
  std::ofstream(world / "level.dat") << "world data";
  // This folder lies outside the made-up game folder, so the refusals for world-link can come only
  // from following the link, not from the path as written.
  const fs::path cases_root = out() / "force-guard";
  fs::create_directories(cases_root / "folder");
  fs::create_directory_symlink(world, cases_root / "world-link");
  fs::create_symlink(world / "level.dat", cases_root / "level.dat");
  fs::create_symlink("/dev/null", cases_root / "null");
  // Opening a pipe for writing normally blocks until a reader appears, so a program that opened it
  // before checking its type would hang here. The later cases depend on the pipe, hence ASSERT.
  ASSERT_EQ(::mkfifo((cases_root / "pipe").c_str(), 0600), 0);
  const std::string inside = "refusing terrain export inside a Minecraft instance or world directory";
  const std::string link = "output is a symbolic link; refusing to replace it";
  const std::string not_file = "output exists and is not a regular file; refusing to replace it";
  // The level.dat link stands in an ordinary folder and so gets past the location check; it is
  // refused for being a link. Paths that go through world-link are refused by location, whether
  // the file exists or not.
  const struct {
    fs::path output;
    std::string message;
  } cases[] = {
      {cases_root / "world-link" / "level.dat", inside},
      {cases_root / "world-link" / "fixture.json", inside},
      {cases_root / "level.dat", link},
      {cases_root / "null", link},
      {cases_root / "pipe", not_file},
      {cases_root / "folder", not_file},
  };
  for (const auto& c : cases) {
    const ProgramRun run = run_diagnostics(export_args(concat(region(), {"--output", c.output.string(), "--force"})));
    EXPECT_EQ(run.exit_code, 2) << c.output;
    EXPECT_EQ(with_request_id_masked(run), failure_line("TERRAIN_EXPORT_WRITE_FAILED", c.message)) << c.output;
  }
  // The world's file, the link and the pipe are looked at again because a correct message alone
  // would not show that nothing was replaced.
  EXPECT_EQ(read_bytes(world / "level.dat"), "world data");
  EXPECT_EQ(fs::directory_iterator(world)->path().filename(), "level.dat");
  EXPECT_TRUE(fs::is_symlink(cases_root / "null"));
  EXPECT_TRUE(fs::is_fifo(cases_root / "pipe"));
}

// Lowers this process's file-size limit for one scope, so that a child
// started meanwhile inherits it.
class ScopedFileSizeLimit {
 public:
  // The old limits are read before the new one is set, so that the destructor has something to
  // restore.
  explicit ScopedFileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &previous_);
    // Lowers the soft limit and keeps the hard one. An unprivileged process may raise its soft
    // limit back up to the hard limit, but cannot raise a lowered hard limit.
    const rlimit lowered{bytes, previous_.rlim_max};
    EXPECT_EQ(::setrlimit(RLIMIT_FSIZE, &lowered), 0);
  }
  ~ScopedFileSizeLimit() { ::setrlimit(RLIMIT_FSIZE, &previous_); }
  // Not copyable, so each lowering is undone by exactly one destructor.
  ScopedFileSizeLimit(const ScopedFileSizeLimit&) = delete;
  ScopedFileSizeLimit& operator=(const ScopedFileSizeLimit&) = delete;

 private:
  rlimit previous_{};
};

TEST_F(DiagnosticsTerrainExport, AnOutputPastTheFileSizeLimitFailsWithItsText) {
  const fs::path output = out() / "too-large.json";
  // Declared outside the block so that the checks run after the limit is lifted. Inside the block
  // the limit also holds for the test process itself.
  ProgramRun run;
  {
    // 1024 bytes is far below what 128 cells take as JSON. By default the system ends a process
    // that writes past this limit with a signal, so exit code 2 also shows that the program got
    // the error back and reported it.
    ScopedFileSizeLimit limit(1024);
    run = run_diagnostics(export_args(concat(region(), {"--output", output.string()})));
  }
  EXPECT_EQ(run.exit_code, 2) << run.err;
  EXPECT_EQ(with_request_id_masked(run), failure_line("TERRAIN_EXPORT_WRITE_FAILED", "write output: File too large"));
  // A partly written output must not be left under its final name, nor as a temporary file beside
  // it.
  EXPECT_FALSE(fs::exists(output));
  for (const auto& entry : fs::directory_iterator(out())) {
    EXPECT_NE(entry.path().extension(), ".tmp") << entry.path();
  }
}

}  // namespace
}  // namespace vrl::diagnostics::testing
