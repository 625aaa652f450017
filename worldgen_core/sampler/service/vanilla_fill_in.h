#pragma once
// Completes a vanilla preview stack document (schema kPreviewStackSchema)
// from the carried vanilla data of its Minecraft version: keys the document
// lacks are inserted, keys it has keep their values whatever their type. A
// document that brings none of the definitions also gets the carried surface
// helper its Estimate takes ("estimateSurfaceDensityFunctionId"), if any.
#include <cstdint>
#include <optional>
#include <string>

#include "contract/preview_stack_schema.h"
#include "platform/result.h"
#include "worldgen_core/sampler/column/compiled_sampler.h"

namespace vrl::wg {

struct PreviewLevelHeights {
  std::int64_t min_y = -64;
  std::int64_t max_y = 320;
};

// levelMinY and levelMaxY for noise settings: the "noise" object's integer
// "min_y" and min_y + "height"; -64 and 320 where those are not integers.
PreviewLevelHeights preview_level_heights(const StackDocument& settings);

// Leaves documents of other schemas (or non-objects) alone. Fails only when
// even the carried 1.21.1 data cannot be read.
Status fill_in_vanilla_preview_defaults(StackDocument& document);

// The members the fill-in gives the document besides the carried
// definitions (densityFunctions, noises, noiseGeneratorSettingsJson and
// biomeSourceJson): the function ids, the view and the level, each only
// where the document lacks it; none for a document it leaves alone.
Result<StackDocument> vanilla_fill_members(const StackDocument& document);

// For a vanilla document (of the schema, bringing none of the four
// definitions): a text naming the carried data it is filled from with the
// function ids and MDF switch it gives. Two vanilla documents with equal
// texts fill to the same definitions and functions and differ only in
// members the compiled definitions do not read (the seed, the view, the
// level, a fingerprint). None for any other document.
std::optional<std::string> vanilla_definitions_key(const StackDocument& document);

}  // namespace vrl::wg
