#pragma once
// The world seed in a world's level.dat: the long tag Data/WorldGenSettings/
// seed of current worlds, else Data/RandomSeed of older ones, found by
// walking the NBT data (gzip-compressed or not) without a general NBT
// library. The file is outside input: its inflated size and its nesting
// are bounded.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include "platform/result.h"
#include "pregen/documents/world_identity.h"

namespace vrl::pregen {

// The file is bounded by kMaxLevelDatBytes, stored and inflated.
inline constexpr std::size_t kMaxLevelDatNesting = 512;

// The seed found in NBT data as stored (compressed or not), none when the
// data names none.
Result<std::optional<std::int64_t>> level_dat_seed_of(std::string_view stored);

Result<std::optional<std::int64_t>> read_level_dat_seed(const std::filesystem::path& world_root);

}  // namespace vrl::pregen
