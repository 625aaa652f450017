#pragma once
// Value bounds of a compiled density function over a span of heights in one
// column, as the noise-chunk evaluation (the default mode) computes it: the
// surface search asks them to skip runs of heights that cannot be solid.
//
// The bounds are conservative, never the game's compiled `lower`/`upper`
// (which some kinds exceed): parts that do not depend on y are evaluated
// exactly once, y-dependent parts by interval arithmetic with the
// evaluator's own floating operations, and noises by the magnitude their
// octave sums can reach; at a single height a pure part is its value there.
// Whatever cannot be bounded that way (or could be NaN or infinite) gives
// the unbounded interval.
#include <cstdint>

#include "worldgen_core/density/density_program.h"
#include "worldgen_core/density/density_scratch.h"

namespace vrl::wg {

// How hard the bounds work on noises. Loose takes their magnitude. Tight
// also bounds the old blended noise octave by octave over short spans:
// several times the work, far tighter just above a surface, worth it where
// every block is searched.
enum class NoiseBounds : std::uint8_t { loose, tight };

struct DensityInterval {
  double lo = 0.0;
  double hi = 0.0;

  // False for the unbounded interval [-inf, +inf].
  bool bounded() const;
};

// For every height y in [y_lo, y_hi] (any double, not only whole blocks),
// density_compute(program, root, x, y, z) is a finite value within the
// result, unless the result is unbounded. Evaluates y-independent parts of
// the graph through the scratch, so its memos fill as an evaluation's would.
DensityInterval column_bounds(const DensityProgram& program, DensityScratch& scratch, DensityNodeId root, double x,
                              double z, double y_lo, double y_hi, NoiseBounds noise_bounds = NoiseBounds::loose);

// False only when density_compute(program, root, x, y, z) is positive for no
// y in [y_lo, y_hi]. Cheaper than column_bounds where only the sign
// matters: the second operand of a min, say, cannot make it positive.
bool column_may_be_positive(const DensityProgram& program, DensityScratch& scratch, DensityNodeId root, double x,
                            double z, double y_lo, double y_hi, NoiseBounds noise_bounds = NoiseBounds::loose);

}  // namespace vrl::wg
