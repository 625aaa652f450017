#pragma once
// The generator a positional factory hands out for a name (a noise id,
// "minecraft:terrain", ...), of the factory's own kind.
#include <string_view>

#include "worldgen_core/random/positional_random_factory.h"
#include "worldgen_core/random/random_generator.h"

namespace vrl::wg {

RandomGenerator named_random_source(const PositionalRandomFactory& factory, std::string_view name);

}  // namespace vrl::wg
