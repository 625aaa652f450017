/*
 * Derives a generator from a factory and a name, mixing the name's hash with one seed word or two
 * state words.
 */
#include "worldgen_core/density/named_random_source.h"

namespace vrl::wg {

RandomGenerator named_random_source(const PositionalRandomFactory& factory, std::string_view name) {
  if (factory.is_legacy()) {
    return RandomGenerator(legacy_random_from_hash_of(static_cast<std::int64_t>(factory.seed_word()), name));
  }
  return RandomGenerator(xoroshiro_from_hash_of(factory.low_word(), factory.high_word(), name));
}

}  // namespace vrl::wg
