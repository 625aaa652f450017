/*
 * Splits a chunk coordinate into its region and its place inside that region by shift and mask,
 * and derives the file name and the header offsets from the two. The parsers work the other way,
 * from a file name or a JSON value, and pass every number through a range-checked reader, so
 * nothing is silently cut down to 32 bits. Sets of chunks and of names are sorted and then
 * stripped of duplicates. The functions keep no state.
 */
#include "pregen/chunks/chunk_coordinate.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <optional>

#include "platform/json_io.h"
#include "platform/utf8.h"

namespace vrl::pregen {

namespace {

// Decimal with an optional leading '+' or '-', within signed 32 bits.
std::optional<std::int32_t> parse_int32(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  // A lone sign, an empty part and a second sign as in "+-5" all end here, since only digits may
  // follow the one sign removed above.
  if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  std::uint64_t magnitude = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), magnitude);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  const std::int64_t value = negative ? -static_cast<std::int64_t>(magnitude) : static_cast<std::int64_t>(magnitude);
  // The magnitude is tested as well as the value because 18446744073709551615 becomes -1 in the
  // cast and would look in range. A magnitude of exactly 2^31 passes the first test so that
  // -2147483648 is accepted; without the minus sign the upper bound refuses it.
  if (magnitude > (std::uint64_t{1} << 31) || value < std::numeric_limits<std::int32_t>::min() ||
      value > std::numeric_limits<std::int32_t>::max()) {
    return std::nullopt;
  }
  return static_cast<std::int32_t>(value);
}

std::optional<std::int32_t> json_int32(const json::Json& value) {
  // Unsigned values also answer true to is_number_integer, so they are handled first and compared
  // before any signed conversion. A floating-point number such as 3.0 matches neither case and
  // gives none.
  if (value.is_number_unsigned()) {
    auto v = value.get<std::uint64_t>();
    if (v > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())) return std::nullopt;
    return static_cast<std::int32_t>(v);
  }
  if (value.is_number_integer()) {
    auto v = value.get<std::int64_t>();
    if (v < std::numeric_limits<std::int32_t>::min() || v > std::numeric_limits<std::int32_t>::max()) {
      return std::nullopt;
    }
    return static_cast<std::int32_t>(v);
  }
  return std::nullopt;
}

}  // namespace

std::vector<ChunkCoordinate> chunk_set(std::vector<ChunkCoordinate> chunks) {
  // std::unique drops only neighbouring equals, so the sort has to come first.
  std::sort(chunks.begin(), chunks.end());
  chunks.erase(std::unique(chunks.begin(), chunks.end()), chunks.end());
  return chunks;
}

// The right shift rounds towards negative infinity: chunk -1 lies in region -1 and chunk -33 in
// region -2. Division by 32 would put chunk -1 in region 0.
RegionCoordinate region_of(ChunkCoordinate chunk) { return {chunk.x >> 5, chunk.z >> 5}; }

ChunkCoordinate local_position(ChunkCoordinate chunk) { return {chunk.x & 31, chunk.z & 31}; }

// Entries run along x first, then z. Chunk (33, 2) has local position (1, 2), so its entry starts
// at 4 * (1 + 32 * 2) = 260; the last entry starts at 4092.
std::size_t location_entry_offset(ChunkCoordinate chunk) {
  const ChunkCoordinate local = local_position(chunk);
  return kRegionEntryBytes * static_cast<std::size_t>(local.x + 32 * local.z);
}

std::size_t timestamp_entry_offset(ChunkCoordinate chunk) {
  return kRegionLocationTableBytes + location_entry_offset(chunk);
}

std::string region_file_name(ChunkCoordinate chunk) {
  const RegionCoordinate region = region_of(chunk);
  return "r." + std::to_string(region.x) + "." + std::to_string(region.z) + ".mca";
}

Result<RegionCoordinate> parse_region_file_name(std::string_view file_name) {
  constexpr char kShape[] = "invalid region filename";
  if (!is_valid_utf8(file_name)) return fail(kShape);
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  // Empty parts are kept, so "r..0.mca" still counts four parts and fails on its x, while an extra
  // dot anywhere fails the count.
  for (;;) {
    const std::size_t dot = file_name.find('.', start);
    parts.push_back(file_name.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  if (parts.size() != 4 || parts[0] != "r" || parts[3] != "mca") return fail(kShape);
  auto x = parse_int32(parts[1]);
  if (!x) return fail("invalid region x");
  auto z = parse_int32(parts[2]);
  if (!z) return fail("invalid region z");
  // Signs and leading zeros are accepted, so "r.+1.02.mca" gives (1, 2), whose own name is
  // "r.1.2.mca". A parsed name need not be the one region_file_name builds.
  return RegionCoordinate{*x, *z};
}

std::vector<std::string> region_file_set(const std::vector<ChunkCoordinate>& chunks) {
  std::vector<std::string> names;
  names.reserve(chunks.size());
  for (const auto& chunk : chunks) names.push_back(region_file_name(chunk));
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  return names;
}

Result<ChunkCoordinate> chunk_coordinate_from_json(const json::Json& value) {
  constexpr char kInvalid[] = "invalid chunk coordinate";
  const json::Json* x = nullptr;
  const json::Json* z = nullptr;
  // Further members of an object are ignored, but an array must hold exactly two values.
  if (value.is_object()) {
    auto xi = value.find("x");
    auto zi = value.find("z");
    if (xi == value.end() || zi == value.end()) return fail(kInvalid);
    x = &*xi;
    z = &*zi;
  } else if (value.is_array() && value.size() == 2) {
    x = &value[0];
    z = &value[1];
  } else {
    return fail(kInvalid);
  }
  auto cx = json_int32(*x);
  auto cz = json_int32(*z);
  if (!cx || !cz) return fail(kInvalid);
  return ChunkCoordinate{*cx, *cz};
}

json::Json chunk_coordinate_json(ChunkCoordinate chunk) { return {{"x", chunk.x}, {"z", chunk.z}}; }

}  // namespace vrl::pregen
