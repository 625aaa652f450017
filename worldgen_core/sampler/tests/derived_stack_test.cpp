// A stack installed as changes over a base revision is made from the base's
// compiled stack, without its document being written or read; compiled
// whole from the changed document instead, it gives the same bits on every
// tile and the same region report. Over the vanilla stacks of several
// versions and dimensions, with changes to every kind of number their
// functions and noises hold.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "platform/json_io.h"
#include "worldgen_core/sampler/column/compiled_preview_stack.h"
#include "worldgen_core/sampler/output/native_tile_response.h"
#include "worldgen_core/sampler/output/region_metrics.h"
#include "worldgen_core/sampler/output/region_scan.h"
#include "worldgen_core/sampler/output/tile_request.h"
#include "worldgen_core/sampler/service/stack_install.h"
#include "worldgen_core/sampler/service/vanilla_fill_in.h"
#include "worldgen_core/sampler/service/vanilla_twins.h"
#include "worldgen_core/sampler/column/tile_sampling.h"

namespace vrl::wg {
namespace {

// Only these four members are written by hand; the router, function and noise tables that the
// helpers below look up by key are added in place by the fill-in. If that fails the exception ends
// the test, so no test goes on with a half-filled document.
StackDocument vanilla_document(const std::string& version, const std::string& dimension) {
  StackDocument document = {{"schema", "veyra-relief-lab-next.preview-stack.v1"},
                            {"seed", "1234"},
                            {"minecraftVersion", version},
                            {"dimension", dimension}};
  if (!fill_in_vanilla_preview_defaults(document)) throw std::runtime_error("vanilla data missing");
  return document;
}

// The ids of the functions a value names, followed through the document's
// functions; the noises they name beside.
void collect_reached(const StackDocument& document, const StackDocument& value, std::set<std::string>& functions,
                     std::set<std::string>& noises) {
  // Lookups in a const document add nothing, so the tables named here must already be present, as
  // they are once the vanilla data is filled in.
  const StackDocument& table = document["densityFunctions"];
  if (value.is_string()) {
    const std::string& id = value.get_ref<const std::string&>();
    // The insert both records the id and guards the recursion: a function already in the set is
    // not walked again, so shared functions cost one visit and a cycle ends. A string that is no
    // key of the table, whatever member it stands under, is passed over.
    if (table.contains(id) && functions.insert(id).second) collect_reached(document, table[id], functions, noises);
    return;
  }
  if (value.is_object()) {
    for (const auto& [key, member] : value.items()) {
      // A noise counts only when it is named by a string that the noise table holds. The same
      // member still goes through the recursion below, which takes it for a function only if the
      // function table has that id too.
      if (key == "noise" && member.is_string() && document["noises"].contains(member.get<std::string>())) {
        noises.insert(member.get<std::string>());
      }
      collect_reached(document, member, functions, noises);
    }
  } else if (value.is_array()) {
    for (const StackDocument& element : value) collect_reached(document, element, functions, noises);
  }
}

// Walks the value depth first and writes one JSON pointer for each number, which the caller later
// resolves against the same function. For {"argument":{"points":[1,2]}} the result is
// /argument/points/0 and /argument/points/1. Member names are joined as they stand, which needs
// names without a slash or tilde.
void collect_numbers(const StackDocument& value, const std::string& pointer, std::vector<std::string>& out) {
  if (value.is_number()) {
    out.push_back(pointer);
  } else if (value.is_object()) {
    for (const auto& [key, member] : value.items()) collect_numbers(member, pointer + "/" + key, out);
  } else if (value.is_array()) {
    for (std::size_t i = 0; i < value.size(); ++i) collect_numbers(value[i], pointer + "/" + std::to_string(i), out);
  }
}

// Scales by 17/16, so -0.5 becomes -0.53125 and the sign is kept. Zero would stay zero under any
// factor and the change would not show, so it becomes 0.0625 instead.
double changed(const StackDocument& number) {
  const double value = number.get<double>();
  return value == 0.0 ? 0.0625 : value * 1.0625;
}

// Every third number of the functions the router and the stack's own
// functions reach, and the first octave and first amplitude of every noise
// they sample.
std::vector<StackNumericChange> reached_number_changes(const StackDocument& document) {
  // Ordered sets make the list of changes come out in the same order on each run, sorted by id,
  // with functions before noises.
  std::set<std::string> functions, noises;
  collect_reached(document, document["noiseGeneratorSettingsJson"]["noise_router"], functions, noises);
  // These members are optional. One that is present holds an id, so it enters the walk as a string
  // and adds to the sets the router has already filled.
  for (const char* key : {"terrainDensityFunctionId", "surfaceDensityFunctionId", "estimateSurfaceDensityFunctionId"}) {
    if (document.contains(key)) collect_reached(document, document[key], functions, noises);
  }
  std::vector<StackNumericChange> changes;
  for (const std::string& id : functions) {
    std::vector<std::string> pointers;
    collect_numbers(document["densityFunctions"][id], "", pointers);
    // A function with seven numbers has those at 0, 3 and 6 changed; one with a single number
    // still has that one changed.
    for (std::size_t i = 0; i < pointers.size(); i += 3) {
      const StackDocument& number = document["densityFunctions"][id].at(StackDocument::json_pointer(pointers[i]));
      changes.push_back({StackChangeKind::density_function, id, pointers[i], changed(number)});
    }
  }
  for (const std::string& id : noises) {
    const StackDocument& noise = document["noises"][id];
    // Lowered by one instead of scaled, so that the octave stays whole: -9 becomes -10, where the
    // factor would give -9.5625.
    changes.push_back({StackChangeKind::noise, id, "/firstOctave", noise["firstOctave"].get<double>() - 1.0});
    changes.push_back({StackChangeKind::noise, id, "/amplitudes/0", changed(noise["amplitudes"][0])});
  }
  return changes;
}

// Holds encoded bytes and report text instead of numbers, so two samplings compare with plain
// equality. A NaN in a tile then equals the same NaN, which it would not as a double.
struct Sampled {
  std::vector<NativeTileResponse> tiles;
  std::string region;
};

// Takes six tiles, two places at each of three accuracies, and then one region report. Failures
// are thrown because the fatal ASSERT macros of GoogleTest only work in functions returning void.
Sampled sample(const SamplerService& service, const std::string& revision) {
  Sampled out;
  for (SurfaceAccuracy accuracy : {SurfaceAccuracy::Estimate, SurfaceAccuracy::Local, SurfaceAccuracy::Exact}) {
    // The two tiles lie on opposite sides of the origin: -200 gives minZ 100 and maxX 56, while
    // 360 gives minZ -180 and maxX 616. Negative and positive coordinates are thus both covered on
    // each axis.
    for (double min_x : {-200.0, 360.0}) {
      PreviewTileRequest request;
      request.revision = revision;
      request.minX = min_x;
      request.minZ = -min_x * 0.5;
      request.maxX = min_x + 256.0;
      request.tileSize = 12;
      request.surfaceAccuracy = accuracy;
      auto tile = request_preview_tile(service, request);
      if (!tile) throw std::runtime_error(tile.error().message);
      out.tiles.push_back(build_tile_response(*tile));
    }
  }
  RegionMetricsRequest region;
  region.revision = revision;
  region.minBlockX = -2048.0;
  region.minBlockZ = -1024.0;
  region.maxBlockX = 2048.0;
  region.maxBlockZ = 3072.0;
  region.gridSize = 8;
  auto report = scan_region_metrics_job(service, region);
  if (!report) throw std::runtime_error(report.error().message);
  // The report has to contain the revision text: without it, find returns npos and the erase below
  // throws. Just the first occurrence is cut, which lets reports of "derived:1" and "whole:1"
  // compare equal.
  out.region = region_metrics_to_json(*report);
  // The revision is part of the report; the rest must agree.
  out.region.erase(out.region.find(revision), revision.size());
  return out;
}

// Returns a reference into the compiled stack, not a copy. The local handle is gone once this
// returns, so the revision must stay installed for as long as the program is used. It must also be
// installed before the call, because the inner optional is dereferenced unchecked; a stack without
// a finished compilation throws.
const DensityProgram& program_of(const SamplerService& service, const std::string& revision) {
  const SharedCompiledSampler compiled = find_installed_stack(service, revision).value()->compilation->ready();
  if (!compiled || !compiled->preview_stack()) throw std::runtime_error(revision + " is not compiled");
  return compiled->preview_stack()->context.program;
}

// Stricter than == in one way and looser in another: 0.0 and -0.0 differ, while a NaN equals a NaN
// of the same bits. Padding bytes would be compared as well, so it suits plain numbers.
template <typename T>
bool same_bits(const T& a, const T& b) {
  return std::memcmp(&a, &b, sizeof(T)) == 0;
}

// Node for node, with their numbers and bounds bit for bit, their memos and
// merges, and the splines' points and bounds: the programs evaluate alike.
void expect_same_program(const DensityProgram& made, const DensityProgram& compiled, const std::string& what) {
  // The sizes are asserted before the loop indexes both lists. A fatal failure here leaves this
  // function only; the calling test goes on to its next statement.
  ASSERT_EQ(made.nodes.size(), compiled.nodes.size()) << what;
  for (std::size_t i = 0; i < made.nodes.size(); ++i) {
    const CompiledNode& a = made.nodes[i];
    const CompiledNode& b = compiled.nodes[i];
    const bool same = a.kind == b.kind && a.op == b.op && a.slot == b.slot && a.child == b.child &&
                      a.memo_kind == b.memo_kind && a.memo == b.memo && same_bits(a.value, b.value) &&
                      same_bits(a.lower, b.lower) && same_bits(a.upper, b.upper);
    EXPECT_TRUE(same) << what << " node " << i;
    // Stops at the first node that differs, since one node added or dropped early shifts the rest
    // and would report nearly every later index too.
    if (!same) return;
  }
  EXPECT_EQ(made.canonical, compiled.canonical) << what;
  ASSERT_EQ(made.splines.size(), compiled.splines.size()) << what;
  for (std::size_t i = 0; i < made.splines.size(); ++i) {
    EXPECT_TRUE(same_bits(made.splines[i].minimum, compiled.splines[i].minimum) &&
                same_bits(made.splines[i].maximum, compiled.splines[i].maximum))
        << what << " spline " << i;
  }
  EXPECT_TRUE(made.spline_locations == compiled.spline_locations &&
              made.spline_derivatives == compiled.spline_derivatives)
      << what;
  // Only the maximum of each noise is compared, and equal maxima do not prove equal noises. In the
  // tests that also sample both revisions, the tiles and the region report cover the rest.
  ASSERT_EQ(made.normal_noises.size(), compiled.normal_noises.size()) << what;
  for (std::size_t i = 0; i < made.normal_noises.size(); ++i) {
    EXPECT_TRUE(same_bits(made.normal_noises[i]->maximum_value, compiled.normal_noises[i]->maximum_value))
        << what << " noise " << i;
  }
  EXPECT_EQ(made.position_memo_count, compiled.position_memo_count) << what;
  EXPECT_EQ(made.column_memo_count, compiled.column_memo_count) << what;
  EXPECT_EQ(made.flat_four_columns, compiled.flat_four_columns) << what;
  EXPECT_EQ(made.shared_bound_slot, compiled.shared_bound_slot) << what;
}

// A failed lookup and a revision that is not installed give false too, just like a stack compiled
// whole. A false result therefore means something only after the install itself was asserted, as
// the tests here do.
bool installed_as_changes(const SamplerService& service, const std::string& revision) {
  auto installed = find_installed_stack(service, revision);
  return installed && *installed && (*installed)->compilation->derived();
}

// The parameter of one run. Its pointers refer to string literals, so it owns nothing and can be
// copied freely.
struct Derivation {
  const char* version;
  const char* dimension;
};

class DerivedStacks : public ::testing::TestWithParam<Derivation> {};

// Installs each variant twice in one service, once as changes over "base:1" and once as a full
// document with no base, then compares the two from the inside out: program, tiles, region report
// and kept document. The programs come first because a mismatch there names the node, which a
// differing tile cannot do.
TEST_P(DerivedStacks, ChangesOverTheBaseSampleAsTheChangedDocumentCompiledWhole) {
  auto service = spawn_sampler_threads(3);
  ASSERT_TRUE(service.has_value());
  const StackDocument base = vanilla_document(GetParam().version, GetParam().dimension);
  // The base has to be installed before any variant, because the derived installs refer to it by
  // this revision name.
  ASSERT_TRUE(apply_preview_stack(*service, "base:1", json::dump_compact(base), std::nullopt));

  const std::vector<StackNumericChange> changes = reached_number_changes(base);
  // Guards the collectors: if they stopped reaching the functions, the first variant would have an
  // empty delta and few or no changes, and the comparison would cover next to nothing.
  ASSERT_GT(changes.size(), 20u);
  // Each variant pairs replaced top-level members with number changes. The first has numbers
  // alone, the second adds a new seed and fingerprint, and the third has members alone, so both
  // ways of changing a stack are tried separately and together.
  const std::vector<std::pair<StackDocument, std::vector<StackNumericChange>>> variants = {
      {StackDocument::object(), changes},
      {StackDocument{{"seed", "-77"}, {"sourceStackFingerprint", "changed"}}, changes},
      {StackDocument{{"y", 40}, {"cave_view", "layered"}, {"levelMaxY", 200}}, {}},
  };
  // Sampled from the base itself and kept for the check, in each round, that a variant really
  // moved the tiles.
  const Sampled unchanged = sample(*service, "base:1");
  int n = 0;
  for (const auto& [delta, variant_changes] : variants) {
    const std::string derived = "derived:" + std::to_string(++n);
    const std::string whole = "whole:" + std::to_string(n);
    ASSERT_TRUE(apply_preview_stack(*service, derived, json::dump_compact(delta), "base:1", variant_changes));
    EXPECT_TRUE(installed_as_changes(*service, derived)) << derived;

    // Builds by hand what the derived install should stand for: the base, with whole top-level
    // members replaced by those of the delta, and the number changes applied on top.
    StackDocument document = base;
    for (const auto& [key, value] : delta.items()) document[key] = value;
    ASSERT_TRUE(apply_stack_changes(document, variant_changes));
    ASSERT_TRUE(apply_preview_stack(*service, whole, json::dump_compact(document), std::nullopt));
    // This matters most for the third variant, whose functions and noises equal those of "base:1".
    // Its document brings them along and names no base, so it must still be compiled whole;
    // otherwise both sides would come by the same route and their agreement would prove nothing.
    EXPECT_FALSE(installed_as_changes(*service, whole));

    expect_same_program(program_of(*service, derived), program_of(*service, whole), derived);
    const Sampled made = sample(*service, derived);
    const Sampled compiled = sample(*service, whole);
    ASSERT_EQ(made.tiles.size(), compiled.tiles.size());
    for (std::size_t i = 0; i < made.tiles.size(); ++i)
      EXPECT_TRUE(made.tiles[i] == compiled.tiles[i]) << derived << " tile " << i;
    EXPECT_EQ(made.region, compiled.region) << derived;
    // The changes show: the comparison is not one of two copies of the base.
    EXPECT_NE(made.tiles, unchanged.tiles) << derived;

    // The document the derived revision keeps is the changed document.
    auto kept = find_stored_document(*service, derived);
    // Two checks in one: the lookup succeeded, and it found a document. The comparison below
    // dereferences both layers.
    ASSERT_TRUE(kept && *kept);
    EXPECT_EQ(json::dump_compact(**kept), json::dump_compact(document)) << derived;
  }
}

// Each pair becomes a test of its own with its own service, which is why the revision names can
// repeat. A pair added here needs vanilla data for that version and dimension, or building the
// base document throws.
INSTANTIATE_TEST_SUITE_P(VanillaStacks, DerivedStacks,
                         ::testing::Values(Derivation{"1_19", "minecraft:overworld"},
                                           Derivation{"1_21_1", "minecraft:overworld"},
                                           Derivation{"1_21_1", "minecraft:the_nether"},
                                           Derivation{"1_21_4", "minecraft:the_end"},
                                           Derivation{"1_21_11", "minecraft:overworld"}));

// What the compiled form cannot take is compiled whole, and what the
// changed document cannot be is refused as it would be whole.
TEST(DerivedStackFallback, OtherChangesAreCompiledWholeAndBadChangesRefusedAlike) {
  auto service = spawn_sampler_threads(1);
  ASSERT_TRUE(service.has_value());
  const StackDocument base = vanilla_document("1_21_1", "minecraft:overworld");
  ASSERT_TRUE(apply_preview_stack(*service, "base:1", json::dump_compact(base), std::nullopt));

  // A number of the biome source is addressed with an empty id and a pointer that starts at the
  // source itself. The install succeeds, but not as a derivation.
  const StackNumericChange band{StackChangeKind::biome_source, "", "/biomes/0/parameters/temperature/0", -0.5};
  ASSERT_TRUE(apply_preview_stack(*service, "band:1", "{}", "base:1", std::vector{band}));
  EXPECT_FALSE(installed_as_changes(*service, "band:1"));
  // No number changes here, but the delta names another terrain function. Unlike the seed, height
  // and cave view members of the variants above, that rules out deriving from the base's compiled
  // stack.
  ASSERT_TRUE(apply_preview_stack(*service, "terrain:1", R"({"terrainDensityFunctionId":"minecraft:overworld/depth"})",
                                  "base:1"));
  EXPECT_FALSE(installed_as_changes(*service, "terrain:1"));

  // Pairs one change with the exact message expected for it, whichever way the stack is installed.
  struct Refused {
    StackNumericChange change;
    const char* error;
  };
  // Three ways for a change to miss: a pointer that leads nowhere in a function that exists, a
  // noise id the stack lacks, and an empty pointer, which names the whole resource and not a
  // number in it.
  const Refused refused[] = {
      {{StackChangeKind::density_function, "minecraft:overworld/continents", "/argument/no_such_member", 1.0},
       "Override pointer \"/argument/no_such_member\" does not resolve to a finite number in "
       "density_function:minecraft:overworld/continents"},
      {{StackChangeKind::noise, "minecraft:nowhere", "/firstOctave", 1.0},
       "Override resource missing from preview stack: noise:minecraft:nowhere"},
      {{StackChangeKind::noise, "minecraft:ridge", "", 1.0},
       "Override pointer must target a nested numeric value: \"\""},
  };
  for (const Refused& c : refused) {
    const std::vector<StackNumericChange> one{c.change};
    // Over the base, the delta is empty and the change alone can be refused; below, the same
    // change goes with the full document and no base. Both must give the same text.
    auto over_base = apply_preview_stack(*service, "bad:1", "{}", "base:1", one);
    ASSERT_FALSE(over_base.has_value());
    EXPECT_EQ(over_base.error(), c.error);
    auto whole = apply_preview_stack(*service, "bad:1", json::dump_compact(base), std::nullopt, one);
    ASSERT_FALSE(whole.has_value());
    EXPECT_EQ(whole.error(), c.error);
  }
  // All attempts shared this revision name, so one lookup shows that no refused install left a
  // stack behind.
  EXPECT_FALSE(find_installed_stack(*service, "bad:1").value().has_value());
}

// A vanilla document filled from the same carried data as an installed one
// (the host's uploads of the page's vanilla stack, each with its own seed)
// is made from that one's compiled stack, as if compiled whole.
TEST(VanillaTwins, AVanillaDocumentLikeAnInstalledOneIsMadeFromIt) {
  // The second service never installs "first:1", so its "second:1" has no such twin to be made
  // from and serves as the reference.
  auto service = spawn_sampler_threads(2);
  auto alone = spawn_sampler_threads(1);
  ASSERT_TRUE(service.has_value() && alone.has_value());
  // Unlike the documents of the tests above, this one is installed without being filled in first,
  // so it carries no functions or noises of its own.
  const StackDocument first = {{"schema", "veyra-relief-lab-next.preview-stack.v1"},
                               {"seed", "1"},
                               {"minecraftVersion", "1_21_1"},
                               {"dimension", "minecraft:overworld"},
                               {"y", 320}};
  StackDocument second = first;
  // The second document differs from the first in seed, height, cave view and fingerprint, by
  // changing, removing and adding members. None of these may keep it from using the first one's
  // compiled stack.
  second["seed"] = "987654321";
  second.erase("y");
  second["cave_view"] = "full";
  second["sourceStackFingerprint"] = "another";
  StackDocument nether = first;
  nether["dimension"] = "minecraft:the_nether";
  StackDocument without_seed = first;
  without_seed.erase("seed");  // refused when compiled, so not made from the twin either

  ASSERT_TRUE(apply_preview_stack(*service, "first:1", json::dump_compact(first), std::nullopt));
  ASSERT_TRUE(apply_preview_stack(*service, "second:1", json::dump_compact(second), std::nullopt));
  EXPECT_TRUE(installed_as_changes(*service, "second:1"));
  ASSERT_TRUE(apply_preview_stack(*service, "nether:1", json::dump_compact(nether), std::nullopt));
  EXPECT_FALSE(installed_as_changes(*service, "nether:1"));
  // The install of the seedless document still succeeds; its refusal belongs to the compilation.
  ASSERT_TRUE(apply_preview_stack(*service, "seedless:1", json::dump_compact(without_seed), std::nullopt));
  EXPECT_FALSE(installed_as_changes(*service, "seedless:1"));

  ASSERT_TRUE(apply_preview_stack(*alone, "second:1", json::dump_compact(second), std::nullopt));
  expect_same_program(program_of(*service, "second:1"), program_of(*alone, "second:1"), "second");
  EXPECT_EQ(json::dump_compact(**find_stored_document(*service, "second:1")),
            json::dump_compact(**find_stored_document(*alone, "second:1")));
  const Sampled made = sample(*service, "second:1");
  const Sampled compiled = sample(*alone, "second:1");
  EXPECT_EQ(made.tiles, compiled.tiles);
  EXPECT_EQ(made.region, compiled.region);
}

// A vanilla document compiled before any install (the program compiles the
// page's first one while the page loads) is the twin of the first install.
TEST(VanillaTwins, APreparedTwinServesTheFirstInstall) {
  // A version and dimension no other test prepares: the prepared twins are the process's.
  const StackDocument prepared = {{"schema", "veyra-relief-lab-next.preview-stack.v1"},
                                  {"seed", "0"},
                                  {"minecraftVersion", "1_20"},
                                  {"dimension", "minecraft:the_end"},
                                  {"mdfMode", false}};
  // Runs before either service exists, so the prepared twin cannot belong to one. The compile
  // function is handed in as an argument.
  prepare_vanilla_twin(prepared, compile_preview_sampler);
  StackDocument page = prepared;
  page["seed"] = "31";
  page["y"] = 256;
  auto service = spawn_sampler_threads(1);
  auto alone = spawn_sampler_threads(1);
  ASSERT_TRUE(service.has_value() && alone.has_value());
  ASSERT_TRUE(apply_preview_stack(*service, "page:1", json::dump_compact(page), std::nullopt));
  EXPECT_TRUE(installed_as_changes(*service, "page:1"));
  page["minecraftVersion"] = "1_20_2";  // other carried data: compiled whole
  ASSERT_TRUE(apply_preview_stack(*service, "page:2", json::dump_compact(page), std::nullopt));
  EXPECT_FALSE(installed_as_changes(*service, "page:2"));

  // Sets the version back, so that the other service gets the very document that "page:1" was
  // installed from.
  page["minecraftVersion"] = "1_20";
  ASSERT_TRUE(apply_preview_stack(*alone, "page:1", json::dump_compact(page), std::nullopt));
  expect_same_program(program_of(*service, "page:1"), program_of(*alone, "page:1"), "prepared");
}

// Candidates made over one base keep it installed while they come and go.
TEST(DerivedStackRetention, TheBaseOfTheRevisionInstalledIsNotEvicted) {
  auto service = spawn_sampler_threads(1);
  ASSERT_TRUE(service.has_value());
  const StackDocument base = vanilla_document("1_21_1", "minecraft:overworld");
  // The base and its candidates share the prefix "autotune-seed:job:" and differ in the last part
  // only.
  ASSERT_TRUE(apply_preview_stack(*service, "autotune-seed:job:base", json::dump_compact(base), std::nullopt));
  for (int i = 0; i < 12; ++i) {
    // The delta holds just a seed, written as a string as in the full documents: for 3 it is
    // {"seed":"3"}.
    const std::string seed = R"({"seed":")" + std::to_string(i) + R"("})";
    ASSERT_TRUE(
        apply_preview_stack(*service, "autotune-seed:job:" + std::to_string(i), seed, "autotune-seed:job:base"));
  }
  // The base is the oldest of thirteen installs and would be the first to go by age alone. The
  // check after it shows that the last candidate was still made from it.
  EXPECT_TRUE(find_installed_stack(*service, "autotune-seed:job:base").value().has_value());
  EXPECT_TRUE(installed_as_changes(*service, "autotune-seed:job:11"));
}

}  // namespace
}  // namespace vrl::wg
