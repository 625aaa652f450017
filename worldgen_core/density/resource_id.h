#pragma once
// Resource ids of worldgen data: "minecraft:" is the namespace of a bare id.
#include <string>
#include <string_view>

namespace vrl::wg {

// An id without a colon gets "minecraft:" in front; one that begins with a
// colon gets "minecraft:" in place of it; any other id is unchanged.
std::string normalize_resource_id(std::string_view id);

}  // namespace vrl::wg
