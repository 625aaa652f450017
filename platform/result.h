#pragma once
// Failures are values: either the result or the message text that the
// caller shows unchanged.
#include <expected>
#include <string>
#include <utility>

namespace vrl {

template <typename T>
using Result = std::expected<T, std::string>;

// A result that carries no value, only success or the failure's text.
using Status = std::expected<void, std::string>;

inline std::unexpected<std::string> fail(std::string message) {
  return std::unexpected<std::string>(std::move(message));
}

}  // namespace vrl
