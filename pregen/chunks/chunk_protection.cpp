/*
 * Decides whether a reset may touch the requested chunks by testing them against each protection
 * zone of the dimension. A zone that is hit refuses the reset unless it permits overrides and its
 * id is in the request. Entries that do not belong to the dimension are skipped, but a zone that
 * does and lacks an id or a selection fails the check, so an incomplete zone never counts as no
 * protection.
 */
#include "pregen/chunks/chunk_protection.h"

#include <algorithm>
#include <limits>
#include <optional>

#include "platform/json_io.h"

namespace vrl::pregen {

namespace {

// Wide enough that differences and squares of 64-bit values cannot overflow.
using Wide = __int128;

std::optional<std::int64_t> json_int64(const json::Json& value) {
  // The unsigned case comes first because a value above the signed maximum would change its sign
  // when read as a signed integer.
  if (value.is_number_unsigned()) {
    const auto v = value.get<std::uint64_t>();
    if (v > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    return static_cast<std::int64_t>(v);
  }
  if (value.is_number_integer()) return value.get<std::int64_t>();
  return std::nullopt;
}

std::optional<std::int64_t> member_int64(const json::Json& object, const char* key) {
  if (!object.is_object()) return std::nullopt;
  auto it = object.find(key);
  if (it == object.end()) return std::nullopt;
  return json_int64(*it);
}

// Both ends are included and may come in either order, so a rectangle can be stored from any of
// its corners.
bool between(std::int64_t value, std::int64_t a, std::int64_t b) {
  return value >= std::min(a, b) && value <= std::max(a, b);
}

Result<bool> selection_contains(const json::Json& selection, ChunkCoordinate chunk) {
  // find is called only on an object; otherwise the end iterator stands in, and the test below
  // stops at is_object before looking at it.
  auto kind_it = selection.is_object() ? selection.find("kind") : selection.end();
  if (!selection.is_object() || kind_it == selection.end() || !kind_it->is_string()) {
    return fail("selection kind missing");
  }
  const std::string& kind = kind_it->get_ref<const std::string&>();
  if (kind == "circle" || kind == "square") {
    auto center = read_selection_point(selection, "center");
    if (!center) return fail(center.error());
    auto radius = member_int64(selection, "radiusChunks");
    if (!radius) return fail("selection radius missing");
    // A negative radius must not reach the circle test, where squaring would turn -5 into the same
    // circle as 5.
    if (*radius < 0) return fail("selection radius must be non-negative");
    const Wide dx = Wide{chunk.x} - center->x;
    const Wide dz = Wide{chunk.z} - center->z;
    const Wide r = *radius;
    // With radius 5 around (0, 0), chunk (4, 4) is inside the square but outside the circle, as 32
    // exceeds 25. Chunk (3, 4) lies exactly on the circle and counts as inside.
    if (kind == "square") return (dx < 0 ? -dx : dx) <= r && (dz < 0 ? -dz : dz) <= r;
    return dx * dx + dz * dz <= r * r;
  }
  if (kind == "rectangle") {
    auto from = read_selection_point(selection, "from");
    if (!from) return fail(from.error());
    auto to = read_selection_point(selection, "to");
    if (!to) return fail(to.error());
    return between(chunk.x, from->x, to->x) && between(chunk.z, from->z, to->z);
  }
  // An unknown kind is an error and not a miss, so a shape this code cannot test blocks the reset.
  return fail("unsupported protection selection kind: " + kind);
}

}  // namespace

Result<SelectionPoint> read_selection_point(const json::Json& selection, std::string_view name) {
  const std::string key(name);
  if (!selection.is_object() || !selection.contains(key)) return fail("selection " + key + " missing");
  const json::Json& point = selection[key];
  // A point that is not an object, or whose x is not a whole number in 64-bit range, gets the same
  // "missing" error as an absent x.
  auto x = member_int64(point, "x");
  if (!x) return fail("selection x missing");
  auto z = member_int64(point, "z");
  if (!z) return fail("selection z missing");
  return SelectionPoint{*x, *z};
}

Status check_protection_zones(const json::Json& profile, std::string_view dimension_id,
                              const std::vector<ChunkCoordinate>& chunks,
                              const std::vector<std::string>& override_ids) {
  // A profile without a list of zones protects nothing, so the check passes.
  if (!profile.is_object()) return {};
  auto zones = profile.find("protectionZones");
  if (zones == profile.end() || !zones->is_array()) return {};
  for (const auto& zone : *zones) {
    if (!zone.is_object()) continue;
    auto dimension = zone.find("dimensionId");
    if (dimension == zone.end() || !dimension->is_string() ||
        dimension->get_ref<const std::string&>() != dimension_id) {
      continue;
    }
    auto id = zone.find("id");
    // Checked before the geometry, so a zone of this dimension without an id refuses the reset
    // even when no chunk lies in it.
    if (id == zone.end() || !id->is_string()) return fail("protection zone id missing");
    auto selection = zone.find("selection");
    if (selection == zone.end()) return fail("protection zone selection missing");
    bool hit = false;
    // The selection is parsed again for each chunk and the walk ends at the first hit. With no
    // chunks it is never parsed, so a malformed selection goes unnoticed then.
    for (const ChunkCoordinate& chunk : chunks) {
      auto inside = selection_contains(*selection, chunk);
      if (!inside) return fail(inside.error());
      if (*inside) {
        hit = true;
        break;
      }
    }
    if (!hit) continue;
    const std::string& zone_id = id->get_ref<const std::string&>();
    auto allowed = zone.find("overrideAllowed");
    // A missing overrideAllowed, or one that is not a boolean, counts as false.
    const bool override_allowed = allowed != zone.end() && allowed->is_boolean() && allowed->get<bool>();
    const bool listed = std::find(override_ids.begin(), override_ids.end(), zone_id) != override_ids.end();
    // An override lifts this zone alone; the zones after it are still tested.
    if (override_allowed && listed) continue;
    return fail("chunk reset intersects protected zone '" + zone_id + "'");
  }
  return {};
}

}  // namespace vrl::pregen
