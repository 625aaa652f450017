#pragma once
// The archives the program carries inside itself: the vanilla worldgen data
// of each supported version and the multi-noise parameter lists.
#include <optional>
#include <span>
#include <string_view>

namespace vrl::wg {

struct CarriedBlob {
  std::string_view name;  // a version id such as "1_21_1", or "parameter_lists"
  const char* begin;
  const char* end;
};

// Every carried archive; generated at build time.
std::span<const CarriedBlob> carried_blobs();

// The bytes of the carried archive of that name, or nothing.
std::optional<std::string_view> carried_archive(std::string_view name);

}  // namespace vrl::wg
