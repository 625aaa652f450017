#pragma once
// A compiled stack made of another and changes to its document: members of
// the document set whole (a delta) and numeric changes (stack_changes.h).
// Nothing of the base is read again from JSON text: view members (y, the
// cave view, the level bounds ...) are set on the new stack; numeric
// changes to named functions and noises patch a copy of the base's program
// as compiled (density_patch.h) and parse only the resources they change;
// another seed compiles the base's parsed definitions again. The parsed
// definitions, the biome source with its climate tree, the noise settings
// and every noise not changed are shared with the base.
//
// None when the compiled form cannot take the change: a delta member that
// changes what is compiled (the definitions, the settings, the biome source,
// a function id), a change of the settings or the biome source, a change
// that does not apply, or a function whose shape changed. The caller then
// compiles the changed document whole, which gives the same stack.
#include <optional>
#include <span>

#include "worldgen_core/sampler/column/compiled_preview_stack.h"
#include "worldgen_core/sampler/column/stack_changes.h"

namespace vrl::wg {

std::optional<CompiledPreviewStack> derive_preview_stack(const CompiledPreviewStack& base, const StackDocument& delta,
                                                         std::span<const StackNumericChange> changes);

// Keeps the document's "densityFunctions" and "noises" (moved out of it) with
// the stack's definitions, for numeric changes to them later.
void keep_definitions_json(CompiledPreviewStack& stack, StackDocument& document);

}  // namespace vrl::wg
