#pragma once
// A command's rejection as the page reads it: {"kind", "message"}.
#include <ostream>
#include <string>

#include "platform/json_io.h"

namespace vrl::app::testing {

struct Rejection {
  std::string kind;
  std::string message;
  bool operator==(const Rejection&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const Rejection& r) { return out << r.kind << ": " << r.message; }

// An empty record when the body is not a rejection.
inline Rejection rejection_of(const std::string& body) {
  auto parsed = json::parse(body);
  if (!parsed || !parsed->is_object() || parsed->size() != 2) return {};
  const json::Json& kind = (*parsed)["kind"];
  const json::Json& message = (*parsed)["message"];
  if (!kind.is_string() || !message.is_string()) return {};
  return {kind.get<std::string>(), message.get<std::string>()};
}

// The rejection of a failure that is only shown.
inline Rejection failed(std::string message) { return {"failed", std::move(message)}; }

}  // namespace vrl::app::testing
