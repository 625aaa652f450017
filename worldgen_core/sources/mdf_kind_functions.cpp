/*
 * Searches the JSON tree of each density function for a type with the moredfs: prefix, and turns a
 * list of such ids into one warning sentence.
 */
#include "worldgen_core/sources/mdf_kind_functions.h"

#include <cstddef>
#include <string_view>

namespace vrl::wg {
namespace {

constexpr std::string_view kMoreDfsPrefix = "moredfs:";
constexpr std::size_t kNamedFunctions = 5;

// Goes depth first through arrays and objects and stops at the first hit. Numbers, strings and
// other plain values end a branch with false.
bool uses_mdf_kind(const json::SortedJson& value) {
  if (value.is_array()) {
    for (const auto& element : value) {
      if (uses_mdf_kind(element)) return true;
    }
    return false;
  }
  if (!value.is_object()) return false;
  for (const auto& [name, member] : value.items()) {
    // Only a string member called "type" counts; the same prefix in another member, such as a
    // reference to a function, does not.
    if (name == "type" && member.is_string() && member.get_ref<const std::string&>().starts_with(kMoreDfsPrefix))
      return true;
    if (uses_mdf_kind(member)) return true;
  }
  return false;
}

}  // namespace

std::vector<std::string> mdf_kind_function_ids(const ResourceMap& density_functions) {
  std::vector<std::string> ids;
  for (const auto& [id, value] : density_functions) {
    if (uses_mdf_kind(value)) ids.push_back(id);
  }
  return ids;
}

std::string mdf_kind_functions_warning(const std::vector<std::string>& ids) {
  std::string names;
  for (std::size_t i = 0; i < ids.size() && i < kNamedFunctions; ++i) {
    if (i > 0) names += ", ";
    names += ids[i];
  }
  // With 7 ids five are named and " and 2 more" follows; with exactly five nothing is added.
  if (ids.size() > kNamedFunctions) names += " and " + std::to_string(ids.size() - kNamedFunctions) + " more";
  return std::to_string(ids.size()) + (ids.size() == 1 ? " density function uses" : " density functions use") +
         " More Density Functions kinds (moredfs:) that read as zero while MDF Mode is off: " + names +
         ". Turn MDF Mode on in the Tuning workspace to preview them as made.";
}

}  // namespace vrl::wg
