#pragma once
// The level of a preview stack document: the sea and the height range of its
// noise settings. The page paints, clamps its Y and measures regions with it,
// so that a dimension is drawn with its own sea (or none) and its own heights.
#include "contract/preview_stack_level_record.h"
#include "worldgen_core/sampler/column/compiled_sampler.h"

namespace vrl::wg {

// From the document's "noiseGeneratorSettingsJson" (after the vanilla
// fill-in); the noise settings' own defaults where it says nothing.
PreviewStackLevel preview_stack_level(const StackDocument& document);

}  // namespace vrl::wg
