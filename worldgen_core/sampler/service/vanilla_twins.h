#pragma once
// Vanilla documents compiled ahead of their first install. The page's first
// stack is a vanilla document; compiling its carried definitions (the
// biome source's climate tree above all) while the page loads lets that
// install be made from the prepared stack (apply_preview_stack's vanilla
// twins) instead of compiling it whole on the way to the first tile.
#include <memory>
#include <string_view>

#include "worldgen_core/sampler/column/compiled_sampler.h"
#include "worldgen_core/sampler/service/stack_compilation.h"

namespace vrl::wg {

// Fills and compiles a vanilla document (vanilla_fill_in.h) with `compiler`
// for every service of this process; nothing for any other document or when
// it does not compile.
void prepare_vanilla_twin(StackDocument document, const SamplerCompiler& compiler);

// The prepared compilation of a vanilla document of this key, if any.
std::shared_ptr<StackCompilation> prepared_vanilla_twin(std::string_view key);

}  // namespace vrl::wg
