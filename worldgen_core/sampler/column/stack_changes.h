#pragma once
// Numeric changes to a preview stack document: one number replaced at a JSON
// pointer inside one of the stack's density functions or noises, or inside
// its noise settings or biome source. A change only replaces a number that
// is there and finite: it never adds a member or changes a type. The page's
// tuning and AutoTune describe their stacks this way, and an installation
// over a base revision takes them (set_preview_stack's "changes").
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/json_io.h"
#include "platform/result.h"
#include "worldgen_core/sampler/column/compiled_sampler.h"

namespace vrl::wg {

enum class StackChangeKind : std::uint8_t { density_function, noise, noise_settings, biome_source };

struct StackNumericChange {
  StackChangeKind kind = StackChangeKind::density_function;
  // A key of the document's "densityFunctions" or "noises"; not read for
  // the two other kinds.
  std::string resource;
  // RFC 6901: "" and "/" name the resource itself; "~1" reads as "/" and
  // "~0" as "~"; a segment indexes an array when it is all digits.
  std::string pointer;
  double value = 0.0;
};

// "density_function", "noise", "noise_settings", "biome_source".
std::string_view stack_change_kind_name(StackChangeKind kind);
std::optional<StackChangeKind> stack_change_kind_from_name(std::string_view name);

// The number `change` replaces inside `resource` (the density function, the
// noise, the settings or the biome source it names), or why there is none.
// `resource` is null when the document has no such resource.
Result<StackDocument*> locate_stack_change(StackDocument* resource, const StackNumericChange& change);

// The resource of the document a change names: a member of its
// "densityFunctions" or "noises", or its "noiseGeneratorSettingsJson" or
// "biomeSourceJson"; null when there is none.
StackDocument* stack_change_resource(StackDocument& document, const StackNumericChange& change);

// A change read from its JSON form {"kind", "resource", "pointer", "value"}
// ("resource" absent or null for the kinds that name none; other members
// ignored); the error says which member is wrong.
template <typename Json>
Result<StackNumericChange> stack_change_from_json(const Json& json) {
  if (!json.is_object()) return fail("a stack change must be an object");
  StackNumericChange change;
  const auto kind = json.find("kind");
  const auto resource = json.find("resource");
  const auto pointer = json.find("pointer");
  const auto value = json.find("value");
  if (kind == json.end() || !kind->is_string()) return fail("a stack change needs a kind text");
  const auto named = stack_change_kind_from_name(kind->template get_ref<const std::string&>());
  if (!named) {
    return fail("unknown stack change kind " + kind->template get<std::string>() +
                ", expected density_function, noise, noise_settings or biome_source");
  }
  change.kind = *named;
  if (resource != json.end() && !resource->is_null()) {
    if (!resource->is_string()) return fail("a stack change's resource must be a text");
    change.resource = resource->template get<std::string>();
  }
  if (pointer == json.end() || !pointer->is_string()) return fail("a stack change needs a pointer text");
  change.pointer = pointer->template get<std::string>();
  if (value == json.end() || !value->is_number()) return fail("a stack change needs a number value");
  change.value = value->template get<double>();
  return change;
}

// Every change in order, so that a later change of one number wins; the
// first that cannot be made is the error (the document is then partly
// changed and is not used).
Status apply_stack_changes(StackDocument& document, std::span<const StackNumericChange> changes);

}  // namespace vrl::wg
