#pragma once
// The operating system's text for an errno value, as failures quote it.
#include <string>
#include <system_error>

namespace vrl {

// Thread-safe, which std::strerror need not be.
inline std::string system_text(int error) { return std::error_code(error, std::generic_category()).message(); }

}  // namespace vrl
