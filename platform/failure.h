#pragma once
// A failure that keeps its kind from the code that fails up to the page: the
// kind is what a caller may act on (a stale request is dropped, not shown),
// the message is the text the user reads, unchanged. A plain text failure
// becomes the kind `failed`, so code that only reports a text stays as it is.
#include <expected>
#include <ostream>
#include <string>
#include <utility>

#include "contract/failure_kind.h"
#include "platform/result.h"

namespace vrl {

struct Failure {
  FailureKind kind = FailureKind::failed;
  std::string message;

  Failure(std::string text) : message(std::move(text)) {}  // NOLINT: a text is a plain failure
  Failure(FailureKind failure_kind, std::string text) : kind(failure_kind), message(std::move(text)) {}

  friend std::ostream& operator<<(std::ostream& out, const Failure& failure) {
    return out << failure_kind_name(failure.kind) << ": " << failure.message;
  }
};

// A result whose failure keeps its kind.
template <typename T = void>
using Outcome = std::expected<T, Failure>;

inline std::unexpected<Failure> fail(Failure failure) { return std::unexpected<Failure>(std::move(failure)); }

}  // namespace vrl
