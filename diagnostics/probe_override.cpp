/*
 * Turns the JSON text of one override into a ProbeOverride, and later finds the number it names
 * inside a stack payload to check or replace it. Text is parsed, split into its four fields and
 * read field by field; the argument route then also tests finiteness and emptiness. Checking and
 * applying go through one lookup, so both refuse the same overrides with the same errors. That
 * lookup is the first place the kind is judged: probe_override_change takes every kind but "noise"
 * for a density function, so it must follow a check.
 */
#include "diagnostics/probe_override.h"

#include <array>
#include <cmath>

namespace vrl::diagnostics {
namespace {

// The order is part of the format: it is the order of the array form, and read_probe_override
// picks fields by these positions, 0 for kind up to 3 for value.
constexpr std::array<const char*, 4> kFields = {"kind", "resource", "pointer", "value"};
// An --override value is one command-line argument; anything larger is not
// a control override.
constexpr std::size_t kMaxOverrideBytes = 64 * 1024;
constexpr int kMaxOverrideDepth = 64;

std::string invalid_type(const json::SortedJson& value, std::string_view expected) {
  return "invalid type: " + std::string(value.type_name()) + ", expected " + std::string(expected);
}

Result<std::string> read_text(const json::SortedJson& value) {
  if (!value.is_string()) return fail(invalid_type(value, "a string"));
  return value.get<std::string>();
}

// Integers are numbers too, so 3 reads as 3.0, while the string "3" is refused.
Result<double> read_number(const json::SortedJson& value) {
  if (!value.is_number()) return fail(invalid_type(value, "f64"));
  return value.get<double>();
}

// The four members in field order, from an object or an array.
Result<std::array<const json::SortedJson*, 4>> fields_of(const json::SortedJson& document) {
  // These point into `document` and own nothing, so the document must outlive them.
  std::array<const json::SortedJson*, 4> fields{};
  if (document.is_array()) {
    // Array elements have no names to match, so the length must be exact: ["noise", "a", "/x"]
    // fails with "invalid length 3".
    if (document.size() != fields.size()) {
      return fail("invalid length " + std::to_string(document.size()) +
                  ", expected struct ProbeOverride with 4 elements");
    }
    for (std::size_t i = 0; i < fields.size(); ++i) fields[i] = &document[i];
    return fields;
  }
  if (!document.is_object()) return fail(invalid_type(document, "struct ProbeOverride"));
  for (std::size_t i = 0; i < fields.size(); ++i) {
    const auto found = document.find(kFields[i]);
    // The first absent field in kFields order is the one reported. A member that is present but
    // null passes here and fails later, when its type is read.
    if (found == document.end()) return fail("missing field `" + std::string(kFields[i]) + "`");
    fields[i] = &*found;
  }
  return fields;
}

CliError control_pointer_invalid(std::string message) {
  return CliError{"CONTROL_POINTER_INVALID", std::move(message)};
}

// The value at an RFC 6901 pointer, or none when the pointer is malformed or
// leads nowhere.
template <typename Json>
Json* resolve_pointer(Json& root, const std::string& pointer) {
  // A pointer without its leading slash throws while it is being parsed, and a missing key or
  // index throws in at(). Both derive from the library's exception type, so one handler turns
  // either into null.
  try {
    return &root.at(json::SortedJson::json_pointer(pointer));
  } catch (const json::SortedJson::exception&) {
    return nullptr;
  }
}

// The finite number an override replaces, or why there is none.
template <typename Json>
CliResult<Json*> locate_control(Json& payload, const ProbeOverride& override_value) {
  // Being a template, this gives a const pointer for a const payload and a writable one otherwise,
  // which lets the check and the write share every rule below.
  const char* section_key = nullptr;
  if (override_value.kind == "density_function") {
    section_key = "densityFunctions";
  } else if (override_value.kind == "noise") {
    section_key = "noises";
  } else {
    return std::unexpected(argument_invalid("override kind must be density_function or noise"));
  }
  const auto section = payload.find(section_key);
  // The resource is matched exactly as written: "a" does not find a key "minecraft:a". A payload
  // that is not an object has no section to find and ends here as well.
  if (section == payload.end() || !section->is_object() || !section->contains(override_value.resource)) {
    return std::unexpected(CliError{"RESOURCE_NOT_FOUND", override_value.kind + " resource " + override_value.resource +
                                                              " is not present in the selected profile stack"});
  }
  Json* control = resolve_pointer(section->at(override_value.resource), override_value.pointer);
  if (control == nullptr) {
    return std::unexpected(control_pointer_invalid("pointer " + override_value.pointer + " does not resolve in " +
                                                   override_value.resource));
  }
  // An override can only replace a number that is already there. It never adds a member, nor turns
  // a reference string or a nested object into a number.
  if (!control->is_number() || !std::isfinite(control->template get<double>())) {
    return std::unexpected(control_pointer_invalid("pointer " + override_value.pointer +
                                                   " is not a finite numeric control in " + override_value.resource));
  }
  return control;
}

}  // namespace

Result<ProbeOverride> read_probe_override(std::string_view text) {
  json::ParseLimits limits;
  limits.max_bytes = kMaxOverrideBytes;
  limits.max_depth = kMaxOverrideDepth;
  limits.refuse_duplicate_keys = true;
  auto document = json::parse_sorted(text, limits);
  if (!document) return fail(document.error());
  auto fields = fields_of(*document);
  if (!fields) return fail(fields.error());
  ProbeOverride result;
  // The fields are read in order, so when several have the wrong type the earliest one is
  // reported.
  auto kind = read_text(*(*fields)[0]);
  if (!kind) return fail(kind.error());
  auto resource = read_text(*(*fields)[1]);
  if (!resource) return fail(resource.error());
  auto pointer = read_text(*(*fields)[2]);
  if (!pointer) return fail(pointer.error());
  auto value = read_number(*(*fields)[3]);
  if (!value) return fail(value.error());
  return ProbeOverride{std::move(*kind), std::move(*resource), std::move(*pointer), *value};
}

CliResult<ProbeOverride> parse_override_argument(std::string_view text) {
  auto read = read_probe_override(text);
  if (!read)
    return std::unexpected(argument_invalid("--override must be a valid control JSON object: " + read.error()));
  if (!std::isfinite(read->value)) return std::unexpected(argument_invalid("--override value must be finite"));
  // An empty pointer is valid syntax and names the whole definition, so it has to be refused here;
  // resolve_pointer would accept it.
  if (read->resource.empty() || read->pointer.empty()) {
    return std::unexpected(argument_invalid("--override resource and pointer must be non-empty"));
  }
  return std::move(*read);
}

CliResult<void> check_probe_override(const json::SortedJson& payload, const ProbeOverride& override_value) {
  auto control = locate_control(payload, override_value);
  if (!control) return std::unexpected(std::move(control.error()));
  return {};
}

// The write comes after every check, so a failure leaves the payload as it was. With noises {"a":
// {"amp": 2}}, kind "noise", resource "a", pointer "/amp" and value 3, the lookup ends at the 2,
// which becomes 3.0.
CliResult<void> apply_probe_override(json::SortedJson& payload, const ProbeOverride& override_value) {
  auto control = locate_control(payload, override_value);
  if (!control) return std::unexpected(std::move(control.error()));
  **control = override_value.value;
  return {};
}

wg::StackNumericChange probe_override_change(const ProbeOverride& override_value) {
  return {override_value.kind == "noise" ? wg::StackChangeKind::noise : wg::StackChangeKind::density_function,
          override_value.resource, override_value.pointer, override_value.value};
}

// Each inner list is a pair that starts with a string, which makes the library build an object and
// not an array. The keys are those read_probe_override looks for.
json::SortedJson probe_override_to_json(const ProbeOverride& override_value) {
  return {{"kind", override_value.kind},
          {"resource", override_value.resource},
          {"pointer", override_value.pointer},
          {"value", override_value.value}};
}

}  // namespace vrl::diagnostics
