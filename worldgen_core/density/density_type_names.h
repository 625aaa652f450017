#pragma once
// Which JSON type name builds which density kind. Each format (vanilla names,
// names under "moredfs:") keeps one table of its names, each with the kind it
// builds and the reader that builds it. The kinds' table (density_kinds.def)
// says which tables must name each kind; every table is checked against it
// at compile time, so a new kind does not build until it is named where it
// belongs.
#include <cstddef>
#include <span>
#include <string_view>

#include "platform/json_fwd.h"
#include "platform/result.h"
#include "worldgen_core/density/density_function.h"

namespace vrl::wg {

// `object` is the density function's JSON object (an empty object when the
// value was not one).
using DensityReader = Result<DensityRef> (*)(const json::SortedJson& object, bool mdf_mode);

struct DensityTypeName {
  std::string_view name;
  DensityKind kind;
  DensityReader read;
};

struct DensityKindNaming {
  bool vanilla = false;
  bool mdf = false;
};

constexpr DensityKindNaming named_by(DensityKind kind) {
  const DensityNaming named = density_kind_info(kind).named;
  return {named == DensityNaming::vanilla || named == DensityNaming::both,
          named == DensityNaming::mdf || named == DensityNaming::both};
}

// True when `table` names exactly the kinds that `named_by` gives to its
// format, and no name twice.
template <std::size_t N>
constexpr bool names_its_kinds(const DensityTypeName (&table)[N], bool DensityKindNaming::*format) {
  for (std::size_t k = 0; k < kDensityKindCount; ++k) {
    const auto kind = static_cast<DensityKind>(k);
    bool named = false;
    for (const DensityTypeName& entry : table) named = named || entry.kind == kind;
    if (named != named_by(kind).*format) return false;
  }
  for (std::size_t i = 0; i < N; ++i) {
    for (std::size_t j = i + 1; j < N; ++j) {
      if (table[i].name == table[j].name) return false;
    }
  }
  return true;
}

// The tables themselves, for tests that walk every name.
std::span<const DensityTypeName> vanilla_density_type_names();
// Names after "moredfs:"; the refused and the pass-through names are not kinds
// and are not in it.
std::span<const DensityTypeName> mdf_density_type_names();

// The reader of `name` in `table`, or null.
constexpr DensityReader find_density_reader(std::span<const DensityTypeName> table, std::string_view name) {
  for (const DensityTypeName& entry : table) {
    if (entry.name == name) return entry.read;
  }
  return nullptr;
}

}  // namespace vrl::wg
