#pragma once
// A command called over the bridge with the launch token, its reply read as
// the page reads it: a failure (422) is its message.
#include <string>

#include "app/tests/rejection.h"
#include "app/tests/running_program.h"
#include "platform/json_io.h"

namespace vrl::app::testing {

struct CommandReply {
  int status = 0;  // 0 when no reply came
  std::string body;
};

inline CommandReply call_command(const Address& address, const std::string& command, const json::Json& args) {
  auto res = post(address, command, json::dump_compact(args), {{"X-VRL-Token", address.token}});
  if (!res) return {};
  if (res->status == 422) return {res->status, rejection_of(res->body).message};
  return {res->status, res->body};
}

}  // namespace vrl::app::testing
