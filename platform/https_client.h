#pragma once
// The one HTTPS client of the system: GET requests over https only, also
// across redirects, with a connect timeout, a stall limit and a cap on the
// body, so that a slow or hostile server can neither hang a caller nor
// exhaust its memory. Failures keep their kind; the caller words them.
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace vrl {

struct HttpsSettings {
  // A PEM bundle of the authorities to trust; empty: the system's.
  std::string trusted_authorities_file;
  std::chrono::milliseconds connect_timeout{std::chrono::seconds(30)};
  // The request fails when no byte arrives for this long (whole seconds).
  std::chrono::milliseconds stall_limit{std::chrono::seconds(30)};
  // The whole exchange must end within this; zero: no limit.
  std::chrono::milliseconds total_limit{0};
  // A body announced or received beyond this many bytes fails.
  std::uint64_t body_cap = std::uint64_t{64} << 20;
};

enum class HttpsFailureKind {
  setup,              // the client could not be made
  no_response,        // no final response: address, connection, TLS, a refused redirect, time
  error_status,       // a status from 400 to 599
  body,               // the body broke off, stalled or was too long
  stopped_by_reader,  // the chunk reader refused the body
};

struct HttpsFailure {
  HttpsFailureKind kind;
  std::string text;  // the client's wording, or the reader's text
};

struct HttpsResponse {
  long status = 0;
  std::string body;
};

std::expected<HttpsResponse, HttpsFailure> https_get(std::string_view url, const HttpsSettings& settings);

// Hands the body over chunk by chunk as it arrives; a reader answering a text
// stops the transfer with that text. The result is the response's status.
using HttpsChunkReader = std::function<std::optional<std::string>(std::string_view chunk)>;
std::expected<long, HttpsFailure> https_get_streamed(std::string_view url, const HttpsSettings& settings,
                                                     const HttpsChunkReader& reader);
// The same, with `check_length` asked once before the first chunk (or at the
// end of an empty body) with the length the final response announced, none
// when it announced none; a text stops the transfer as a reader's does.
using HttpsLengthCheck = std::function<std::optional<std::string>(std::optional<std::uint64_t> announced)>;
std::expected<long, HttpsFailure> https_get_streamed(std::string_view url, const HttpsSettings& settings,
                                                     const HttpsChunkReader& reader,
                                                     const HttpsLengthCheck& check_length);

}  // namespace vrl
