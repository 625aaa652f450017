/*
 * Applies numeric overrides to a stack document in place. Each change goes through two lookups:
 * its kind and resource id select a JSON value inside the document, then its pointer is split into
 * segments and followed from that value down to an existing finite number, which is overwritten.
 * Nothing is ever inserted, so a change can replace a number but not add a member. The lookups
 * pass raw pointers into the document, valid only while its structure stays as it is.
 */
#include "worldgen_core/sampler/column/stack_changes.h"

#include <array>
#include <charconv>
#include <cmath>
#include <vector>

#include "platform/json_io.h"

namespace vrl::wg {
namespace {

// Indexed by the numeric value of StackChangeKind in both directions, so the order here must match
// the enumerators.
constexpr std::array<std::string_view, 4> kKindNames{"density_function", "noise", "noise_settings", "biome_source"};

bool names_a_resource(StackChangeKind kind) {
  return kind == StackChangeKind::density_function || kind == StackChangeKind::noise;
}

// "kind:resource" for the two kinds that name one, else the kind.
std::string where(const StackNumericChange& change) {
  std::string text(stack_change_kind_name(change.kind));
  if (names_a_resource(change.kind)) text += ":" + change.resource;
  return text;
}

// Splits a JSON pointer and decodes its escapes. The leading slash is optional: "/a/2" and "a/2"
// both give "a", "2". Empty text and "/" give no segments, which the caller refuses, while a
// trailing slash, as in "/a/", adds an empty last segment.
std::vector<std::string> pointer_segments(std::string_view pointer) {
  std::vector<std::string> segments;
  if (pointer.empty() || pointer == "/") return segments;
  if (pointer.front() == '/') pointer.remove_prefix(1);
  while (true) {
    const std::size_t slash = pointer.find('/');
    const std::string_view raw = pointer.substr(0, slash);
    std::string segment;
    for (std::size_t i = 0; i < raw.size(); ++i) {
      const char c = raw[i];
      // Both escapes are decoded in one pass, so decoded text is not read again: "~01" becomes
      // "~1", not "/". A "~" before anything else stays as it is.
      if (c == '~' && i + 1 < raw.size() && (raw[i + 1] == '0' || raw[i + 1] == '1')) {
        segment += raw[i + 1] == '1' ? '/' : '~';
        ++i;
      } else {
        segment += c;
      }
    }
    segments.push_back(std::move(segment));
    if (slash == std::string_view::npos) return segments;
    pointer.remove_prefix(slash + 1);
  }
}

// The member or element a segment names, or null.
StackDocument* step(StackDocument& node, const std::string& segment) {
  if (node.is_object()) {
    const auto found = node.find(segment);
    return found == node.end() ? nullptr : &*found;
  }
  if (!node.is_array() || segment.empty()) return nullptr;
  std::size_t index = 0;
  const auto [end, error] = std::from_chars(segment.data(), segment.data() + segment.size(), index);
  // The whole segment must be digits: "2x" leaves a remainder, and "-1" fails because the index
  // type is unsigned.
  if (error != std::errc() || end != segment.data() + segment.size() || index >= node.size()) return nullptr;
  return &node[index];
}

std::string number_text(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "Infinity" : "-Infinity";
  return json::format_double(value);
}

}  // namespace

std::string_view stack_change_kind_name(StackChangeKind kind) { return kKindNames[static_cast<std::size_t>(kind)]; }

std::optional<StackChangeKind> stack_change_kind_from_name(std::string_view name) {
  for (std::size_t i = 0; i < kKindNames.size(); ++i) {
    if (kKindNames[i] == name) return static_cast<StackChangeKind>(i);
  }
  return std::nullopt;
}

StackDocument* stack_change_resource(StackDocument& document, const StackNumericChange& change) {
  if (!document.is_object()) return nullptr;
  const auto member = [&](const char* key) -> StackDocument* {
    const auto found = document.find(key);
    return found == document.end() ? nullptr : &*found;
  };
  switch (change.kind) {
    case StackChangeKind::noise_settings:
      return member("noiseGeneratorSettingsJson");
    case StackChangeKind::biome_source:
      return member("biomeSourceJson");
    case StackChangeKind::density_function:
    case StackChangeKind::noise: {
      StackDocument* table = member(change.kind == StackChangeKind::noise ? "noises" : "densityFunctions");
      if (table == nullptr || !table->is_object()) return nullptr;
      const auto found = table->find(change.resource);
      return found == table->end() ? nullptr : &*found;
    }
  }
  return nullptr;
}

Result<StackDocument*> locate_stack_change(StackDocument* resource, const StackNumericChange& change) {
  if (names_a_resource(change.kind)) {
    if (change.resource.empty()) {
      return fail("Numeric override for \"" + std::string(stack_change_kind_name(change.kind)) +
                  "\" requires a resource id.");
    }
    // Only a null resource is refused here; one that is a bare number passes, then fails at its
    // first segment, since step finds nothing inside a scalar.
    if (resource == nullptr) return fail("Override resource missing from preview stack: " + where(change));
  } else if (resource == nullptr || !resource->is_object()) {
    return fail("Preview stack has no " + std::string(stack_change_kind_name(change.kind)) + " JSON to override.");
  }
  const std::vector<std::string> path = pointer_segments(change.pointer);
  if (path.empty()) return fail("Override pointer must target a nested numeric value: \"" + change.pointer + "\"");
  StackDocument* node = resource;
  for (const std::string& segment : path) {
    node = step(*node, segment);
    if (node == nullptr) break;
  }
  if (node == nullptr || !node->is_number() || !std::isfinite(node->get<double>())) {
    return fail("Override pointer \"" + change.pointer + "\" does not resolve to a finite number in " + where(change));
  }
  return node;
}

// Changes are made in order, so a later one to the same number wins. The first failure returns at
// once, leaving the earlier changes written in the document.
Status apply_stack_changes(StackDocument& document, std::span<const StackNumericChange> changes) {
  for (const StackNumericChange& change : changes) {
    if (!std::isfinite(change.value)) {
      return fail("Numeric override value must be finite (got " + number_text(change.value) + ").");
    }
    auto number = locate_stack_change(stack_change_resource(document, change), change);
    if (!number) return fail(number.error());
    **number = change.value;
  }
  return {};
}

}  // namespace vrl::wg
