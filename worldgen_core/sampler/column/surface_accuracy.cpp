/*
 * Turns an accuracy word into its search mode; an unknown or misspelt word gets the most thorough,
 * Exact.
 */
#include "worldgen_core/sampler/column/surface_accuracy.h"

namespace vrl::wg {

SurfaceAccuracy parse_surface_accuracy(std::string_view text) {
  if (text == "estimate" || text == "estimate_only") return SurfaceAccuracy::Estimate;
  if (text == "local" || text == "local_refine") return SurfaceAccuracy::Local;
  return SurfaceAccuracy::Exact;
}

}  // namespace vrl::wg
