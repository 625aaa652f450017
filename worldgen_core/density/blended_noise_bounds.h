#pragma once
// Bounds of the old blended noise over a span of heights at one x, z: far
// tighter than the magnitude its octave sums can reach, for the column
// bounds just above a surface.
//
// The octaves that carry nearly all of the weight have lattice cells tens
// to hundreds of blocks high, and their y fraction for the gradients is
// lowered to a multiple of a small step (the smear): over a span they vary
// only through the fade between two rows of the lattice. Each such octave
// is bounded cell by cell of the span; the finer octaves, whose weight is
// small, by their magnitude.
#include "worldgen_core/noise/blended_noise.h"

namespace vrl::wg {

struct BlendedSpan {
  double lo = 0.0;
  double hi = 0.0;
};

// For every block height y in [y_lo, y_hi] (any doubles),
// blended_noise_sample(noise, x, y, z) lies in the result; false when no
// such bound is worked out here (huge coordinates, unusual scales).
bool blended_noise_span(const BlendedNoise& noise, double x, double z, double y_lo, double y_hi, BlendedSpan& out);

}  // namespace vrl::wg
