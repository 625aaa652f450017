#pragma once
// The density kinds and their plain properties, from one table
// (density_kinds.def). Switches that only sort kinds into classes read these
// properties; a switch over DensityKind is left where a kind has a rule of
// its own (compiling, evaluating, bounding, lowering a single point).
#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace vrl::wg {

// The kinds in table order; the order of the node variant too.
enum class DensityKind : std::uint8_t {
#define VRL_DENSITY_KIND(kind, ...) kind,
#include "worldgen_core/density/density_kinds.def"
#undef VRL_DENSITY_KIND
};

// Which JSON name tables build the kind: the game's names, the names after
// "moredfs:", both, or none (a bare string; a mod name neither read nor
// refused).
enum class DensityNaming : std::uint8_t { unnamed, vanilla, mdf, both };

// What a compiled node's `slot` indexes (density_program.h). A cache cell or
// a corner memo is state of the scratch; the others say which noise or shape
// the node computes.
enum class DensitySlot : std::uint8_t {
  none,
  cache_cell,     // the scratch's flat, 2d or once cells
  corner_memo,    // the scratch's interpolation corners
  normal_noise,   // program.normal_noises
  blended_noise,  // program.blended_noises
  simplex_noise,  // program.simplex_noises
  spline,         // program.splines; its coordinates are operands
  list,           // program.lists; its nodes are operands
};

enum class DensityWork : std::uint8_t {
  trivial,   // cheaper than a memo lookup
  marker,    // a noise-chunk marker: as a single point it passes its argument through
  samples,   // samples a noise or walks a spline itself
  combines,  // arithmetic over its operands
};

// How the kind's own rule depends on y; its operands count besides.
enum class DensityYUse : std::uint8_t {
  ignores_y,
  reads_y,
  axis,        // a coordinate: unless its axis is y
  y_scale,     // a noise: unless its y scale is zero
  shift_mode,  // a shift noise: only in mode "shift"
};

// Whether a single point gives the chunk's bits at quart columns.
enum class DensityAtQuarts : std::uint8_t {
  same,
  differs,                     // interpolates or moves the position
  same_if_argument_ignores_y,  // reads its argument at another y in the chunk
};

// How many times a node asks an operand per evaluation of its own.
enum class OperandDemand : std::uint8_t {
  once,
  cell_corners,       // the eight corners of its cell
  top_surface_steps,  // its density once per step down from the upper bound
};

struct DensityKindInfo {
  std::uint8_t arguments;  // density arguments compiled to children 0..3
  DensityNaming named;
  DensitySlot slot;
  DensityWork work;
  DensityYUse y;
  DensityAtQuarts at_quarts;
  OperandDemand demand;
};

inline constexpr DensityKindInfo kDensityKinds[] = {
#define VRL_DENSITY_KIND(kind, node, arguments, named, slot, work, y, at_quarts, demand) \
  {arguments,      DensityNaming::named,       DensitySlot::slot,    DensityWork::work,  \
   DensityYUse::y, DensityAtQuarts::at_quarts, OperandDemand::demand},
#include "worldgen_core/density/density_kinds.def"
#undef VRL_DENSITY_KIND
};

inline constexpr std::size_t kDensityKindCount = std::extent_v<decltype(kDensityKinds)>;

constexpr const DensityKindInfo& density_kind_info(DensityKind kind) {
  return kDensityKinds[static_cast<std::size_t>(kind)];
}

constexpr bool at_most_four_arguments() {
  for (const DensityKindInfo& info : kDensityKinds) {
    if (info.arguments > 4) return false;
  }
  return true;
}
static_assert(at_most_four_arguments(), "a compiled node has four children");

}  // namespace vrl::wg
