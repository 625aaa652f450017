#pragma once
// The headers every answer of the bridge carries, whoever writes it: the
// HTTP library for the request handler, or the connection watch straight to
// the socket. No type guessed from the bytes; scripts only from this
// address, and never inside a frame.
namespace vrl::shell {

struct ReplyHeader {
  const char* name;
  const char* value;
};

inline constexpr ReplyHeader kSecurityHeaders[] = {
    {"X-Content-Type-Options", "nosniff"},
    {"Content-Security-Policy", "script-src 'self'; frame-ancestors 'none'"},
};

}  // namespace vrl::shell
