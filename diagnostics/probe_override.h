#pragma once
// One control override of the probe: a number written at a JSON pointer
// inside one density function or noise of a preview stack. Read from an
// --override value, checked against the stack, installed as a numeric
// change over it, written back into the probe's answer.
#include <string>
#include <string_view>

#include "diagnostics/cli_responses.h"
#include "platform/json_fwd.h"
#include "platform/result.h"
#include "worldgen_core/sampler/column/stack_changes.h"

namespace vrl::diagnostics {

struct ProbeOverride {
  std::string kind;  // "density_function" or "noise", checked when applied
  std::string resource;
  std::string pointer;
  double value = 0.0;
};

// An object with the four keys in any order (others ignored; a key twice is
// refused by the reader) or an array of kind, resource, pointer, value. The
// error is the reader's text.
Result<ProbeOverride> read_probe_override(std::string_view text);

// An --override value: readable, its value finite, its resource and pointer
// not empty. Every failure is ARGUMENT_INVALID.
CliResult<ProbeOverride> parse_override_argument(std::string_view text);

// Replaces the finite number at the pointer inside the resource's definition
// by the override's value, as a float. ARGUMENT_INVALID for another kind,
// RESOURCE_NOT_FOUND, CONTROL_POINTER_INVALID.
CliResult<void> apply_probe_override(json::SortedJson& payload, const ProbeOverride& override_value);
// The checks of apply_probe_override, with nothing written.
CliResult<void> check_probe_override(const json::SortedJson& payload, const ProbeOverride& override_value);

// The override as a numeric change of the stack (its kind checked before).
wg::StackNumericChange probe_override_change(const ProbeOverride& override_value);

json::SortedJson probe_override_to_json(const ProbeOverride& override_value);

}  // namespace vrl::diagnostics
