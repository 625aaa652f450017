#pragma once
// The control socket: a Unix domain stream socket, owner-only in an
// owner-only folder. A request is the bytes a client sends until it shuts
// down its sending side (at most 1,048,576); the answer is one envelope in
// compact JSON with every object's keys in byte order, and then the
// connection ends. A client of another user is dropped unanswered.
// The thread "vrl-control-pipe" reads and writes every connection side by
// side, each within its own deadline, so a client that sends nothing or
// reads nothing holds only itself; the thread "vrl-ctl-relay" hands the
// requests that came in whole to the page one at a time, in arrival order.
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "app/attached/attached_request.h"
#include "platform/json_io.h"
#include "platform/result.h"

namespace vrl::attached {

// A checked request to the page's answer (or a relay failure envelope).
using RelayFunction = std::function<json::SortedJson(const AttachedControlRequest& request)>;

// Errors a failed read reports as "pipe read failed: {}": a request over
// the limit (the code the Windows pipe gives for it), and a client that did
// not finish sending within the deadline (ETIMEDOUT).
inline constexpr int kReadTooLarge = 234;

// "veyra-vrl-" and the session id, every character but an ASCII letter,
// digit or "-" made one "-", then ".sock".
std::string control_socket_name(std::string_view session_id);

// The longest path a socket address holds.
inline constexpr std::size_t kSocketPathLimit = 107;

// Where this session's socket lives: in $XDG_RUNTIME_DIR when that names an
// absolute folder and the path fits a socket address; else in "vrl-<uid>"
// under the system's temporary folder, made owner-only (one that is a link,
// not a folder or another user's is refused). Fails when neither serves.
Result<std::filesystem::path> control_socket_path(std::string_view session_id);

// The answer to one message; never fails.
json::SortedJson handle_control_request(std::string_view message, std::string_view session_id, std::string_view nonce,
                                        const RelayFunction& relay);

// From a connection's accept until its request is in, and again from its
// answer until that is written.
inline constexpr std::chrono::milliseconds kControlIoDeadline{10000};

struct ControlSocketOptions {
  std::chrono::milliseconds io_deadline = kControlIoDeadline;
  // Told of every failed accept; the server goes on after each.
  std::function<void(int error)> on_accept_failure;
};

class ControlSocketServer {
 public:
  // Listens at `socket_path` before it returns, so a client that learns the
  // path can connect at once. Failures read "start named pipe server: {}".
  static Result<std::unique_ptr<ControlSocketServer>> start(const std::filesystem::path& socket_path,
                                                            std::string session_id, std::string nonce,
                                                            RelayFunction relay, ControlSocketOptions options = {});
  // Stops the threads (after the request in the relay) and removes the socket.
  // The program never calls it: its server lives until the process ends.
  ~ControlSocketServer();
  ControlSocketServer(const ControlSocketServer&) = delete;
  ControlSocketServer& operator=(const ControlSocketServer&) = delete;

  const std::filesystem::path& path() const;

  struct Impl;

 private:
  explicit ControlSocketServer(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace vrl::attached
