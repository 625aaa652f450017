// Shifted noises read straight: which functions have the shape, and that
// their values, the shifts' values and the plan's values of a function
// that reads them as known are the plan's own bits.
#include <array>
#include <bit>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "worldgen_core/density/density_direct_noises.h"
#include "worldgen_core/density/tests/density_test_support.h"
#include "worldgen_core/noise/simd_support.h"

namespace vrl::wg {
namespace {

constexpr DensityEvalMode kPoint = DensityEvalMode::single_point;

bool same_bits(double a, double b) { return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b); }

// Two noises with gaps in their octaves, so the vector bodies run several
// entries and part-filled ones.
constexpr std::string_view kNoises = R"({
  "wide": {"firstOctave": -5, "amplitudes": [1.0, 1.0, 0.0, 1.0]},
  "deep": {"firstOctave": -9, "amplitudes": [1.0, 1.0, 2.0, 2.0, 2.0, 1.0, 1.0, 1.0, 1.0]}})";

// The vanilla climate's shape: shifts behind flat_cache and cache_2d,
// shared by two noises.
constexpr std::string_view kFunctions = R"({
  "sx": {"type": "flat_cache", "argument": {"type": "cache_2d", "argument": {"type": "shift_a", "argument": "wide"}}},
  "sz": {"type": "flat_cache", "argument": {"type": "cache_2d", "argument": {"type": "shift_b", "argument": "wide"}}},
  "t": {"type": "shifted_noise", "noise": "deep", "shift_x": "sx", "shift_y": 0.0, "shift_z": "sz",
        "xz_scale": 0.25, "y_scale": 0.0},
  "c": {"type": "flat_cache", "argument": {"type": "shifted_noise", "noise": "wide", "shift_x": "sx", "shift_y": 0.5,
        "shift_z": "sz", "xz_scale": 1.0, "y_scale": 0.3}},
  "u": {"type": "shifted_noise", "noise": "wide", "shift_x": "sx", "shift_y": 0.0, "shift_z": "sz",
        "xz_scale": 0.25, "y_scale": 0.0},
  "y_shifted": {"type": "shifted_noise", "noise": "wide", "shift_x": 0.0, "shift_y": {"type": "shift", "argument": "deep"},
        "shift_z": -7.5, "xz_scale": 2.0, "y_scale": 1.0},
  "by_coordinate": {"type": "shifted_noise", "noise": "wide", "shift_x": {"type": "shift_a", "argument": "deep"},
        "shift_y": 0.0, "shift_z": {"type": "moredfs:z"}, "xz_scale": 1.0, "y_scale": 0.0}})";

// A function over the others: a spline of "c" (as the depth's spline reads
// the continents) plus "t".
constexpr std::string_view kReader = R"({"type": "add", "argument1": "t", "argument2": {"type": "spline", "spline": {
  "coordinate": "c", "points": [
    {"location": -0.5, "value": -1.0, "derivative": 0.0},
    {"location": 0.0, "value": {"coordinate": "t", "points": [
        {"location": -0.2, "value": 0.1, "derivative": 1.0}, {"location": 0.3, "value": 0.7, "derivative": 0.0}]},
     "derivative": 0.5},
    {"location": 0.6, "value": 2.0, "derivative": 0.0}]}}})";

testing::CompiledFunction compile_reader() {
  // Every function as an operand of one root, so they share one program.
  const std::string root = R"({"type": "add", "argument1": )" + std::string(kReader) +
                           R"(, "argument2": {"type": "add", "argument1": "y_shifted",
      "argument2": {"type": "add", "argument1": "by_coordinate", "argument2": "u"}}})";
  return testing::compile_function(root, kFunctions, kNoises, NoiseSettings{}, 1234, true);
}

// reader: the function over the others; top: the root over all of them,
// which the plan runs as a block of its own (an operand without a memo the
// node evaluator computes, as the plan's callers do).
struct Roots {
  DensityNodeId top, reader, t, c, y_shifted, by_coordinate, u;
};

Roots roots_of(const testing::CompiledFunction& f) {
  const auto& nodes = f.context->program.nodes;
  const CompiledNode& root = f.root();
  const CompiledNode& reader = nodes[root.child[0]];
  const CompiledNode& pair = nodes[root.child[1]];
  const CompiledNode& last_pair = nodes[pair.child[1]];
  return {f.node,
          root.child[0],
          reader.child[0],
          f.context->program.splines[nodes[reader.child[1]].slot].coordinate,
          pair.child[0],
          last_pair.child[0],
          last_pair.child[1]};
}

TEST(DensityDirectNoises, FindsShiftedNoisesOverShiftNoisesAndConstants) {
  const auto f = compile_reader();
  const DensityProgram& program = f.context->program;
  const Roots r = roots_of(f);
  const std::array<DensityNodeId, 6> asked = {r.t, r.reader, r.c, r.by_coordinate, r.y_shifted, r.u};
  const DirectNoises reads = find_direct_noises(program, asked);
  // The reader is no shifted noise; a coordinate shift is not read straight.
  ASSERT_EQ(reads.noises.size(), 4u);
  EXPECT_EQ(reads.noises[0].root, canonical_node(program, r.t));
  EXPECT_EQ(reads.noises[1].root, canonical_node(program, r.c));
  EXPECT_EQ(reads.noises[2].root, canonical_node(program, r.y_shifted));
  // sx and sz once for both t and c, then y_shifted's shift; the shift the
  // rejected function read first is not kept.
  ASSERT_EQ(reads.shifts.size(), 3u);
  EXPECT_EQ(reads.noises[0].shift, (std::array<std::int32_t, 3>{0, -1, 1}));
  EXPECT_EQ(reads.noises[1].shift, (std::array<std::int32_t, 3>{0, -1, 1}));
  EXPECT_EQ(reads.noises[1].constant[1], 0.5);
  EXPECT_EQ(reads.noises[2].shift, (std::array<std::int32_t, 3>{-1, 2, -1}));
  EXPECT_EQ(reads.noises[2].constant[2], -7.5);
  EXPECT_EQ(reads.noises[3].root, canonical_node(program, r.u));
  EXPECT_EQ(reads.known_count(), 7u);
  // t and u read one position: one group where the packed body runs.
  if (noise_uses_avx512()) {
    ASSERT_EQ(reads.groups.size(), 1u);
    EXPECT_EQ(reads.groups[0].members, (std::vector<std::size_t>{0, 3}));
    EXPECT_EQ(reads.grouped, (std::vector<bool>{true, false, false, true}));
  } else {
    EXPECT_TRUE(reads.groups.empty());
  }
}

TEST(DensityDirectNoises, ValuesAreThePlansBitForBit) {
  auto direct = compile_reader();
  auto planned = compile_reader();
  const DensityProgram& program = direct.context->program;
  const Roots r = roots_of(direct);
  const std::array<DensityNodeId, 4> asked = {r.t, r.c, r.y_shifted, r.u};
  const DirectNoises reads = find_direct_noises(program, asked);
  ASSERT_EQ(reads.noises.size(), 4u);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Rows across zero at quart steps, fractions, far out (the wrapped
  // reach), beyond any reach, and NaN.
  std::vector<std::array<double, 3>> positions;
  for (int i = -40; i < 40; ++i) positions.push_back({4.0 * i, 64.0, -12.0});
  for (int i = -20; i < 20; ++i) positions.push_back({-3.0, -17.5, 4.0 * i + 0.25});
  for (int i = 0; i < 20; ++i) positions.push_back({-8.0e8 + 4.0 * i, 3.0, 6.0e8});
  positions.push_back({3.0e18, 1.0, -5.0e17});
  positions.push_back({nan, 2.0, 1.0});
  std::vector<KnownDensityValue> known(reads.known_count());
  for (const auto& [x, y, z] : positions) {
    // One scratch kept along the runs, as the climate keeps it.
    read_direct_noises(program, direct.scratch, reads, x, y, z, known);
    for (std::size_t i = 0; i < known.size(); ++i) {
      DensityScratch alone;
      EXPECT_TRUE(same_bits(known[i].value, density_compute(program, alone, known[i].node, x, y, z, kPoint)))
          << "value " << i << " at " << x << ", " << y << ", " << z;
    }
    ASSERT_GE(program.point_plan.block[canonical_node(program, r.top)], 0);
    const std::array<DensityNodeId, 2> readers = {r.top, r.t};
    std::array<double, 2> knowing{};
    std::array<double, 2> plain{};
    density_compute_each_knowing(program, direct.scratch, readers, x, y, z, knowing, known);
    density_compute_each(planned.context->program, planned.scratch, readers, x, y, z, plain, kPoint);
    EXPECT_TRUE(same_bits(knowing[0], plain[0])) << "top at " << x << ", " << y << ", " << z;
    EXPECT_TRUE(same_bits(knowing[1], plain[1])) << "t at " << x << ", " << y << ", " << z;
  }
}

TEST(DensityDirectNoises, KnownValuesStandInForTheirNodesAndMarkers) {
  // A value given as known is what the plan reads, for the node named and
  // through its markers: a wrong value shows, so nothing was recomputed.
  auto f = compile_reader();
  const DensityProgram& program = f.context->program;
  const Roots r = roots_of(f);
  const std::array<DensityNodeId, 1> reader = {r.top};
  std::array<double, 1> expected{};
  density_compute_each(program, f.scratch, reader, 8.0, 0.0, 4.0, expected, kPoint);
  const DensityNodeId t = canonical_node(program, r.t);
  const std::array<KnownDensityValue, 1> wrong_t = {KnownDensityValue{t, 100.0}};
  std::array<double, 1> knowing{};
  density_compute_each_knowing(program, f.scratch, reader, 8.0, 0.0, 4.0, knowing, wrong_t);
  EXPECT_FALSE(same_bits(knowing[0], expected[0]));
  // The known value lasts one evaluation.
  density_compute_each_knowing(program, f.scratch, reader, 8.0, 0.0, 4.0, knowing, {});
  EXPECT_TRUE(same_bits(knowing[0], expected[0]));
}

}  // namespace
}  // namespace vrl::wg
