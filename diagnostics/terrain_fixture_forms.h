#pragma once
// The two file forms of a terrain fixture: JSON to read directly, and a
// binary form of 16-byte records behind a small JSON header. Both carry the
// same id and content hash. Neither touches the file system.
#include <string>
#include <string_view>

#include "diagnostics/terrain_fixture.h"
#include "platform/result.h"

namespace vrl::diagnostics {

inline constexpr std::string_view kTerrainBinaryMagic{"VRLTF2\0\0", 8};
inline constexpr std::string_view kTerrainRecordLayout =
    "f32 height, f32 slopeRise, f32 slopeGrade, u16 biome, u8 flags, u8 reserved";

Result<std::string> write_terrain_fixture_json(const TerrainFixture& fixture);

// magic (8 bytes), header length L (u32 little-endian), header, records:
// exactly 12 + L + 16 x cellCount bytes.
Result<std::string> write_terrain_fixture_binary(const TerrainFixture& fixture);

}  // namespace vrl::diagnostics
