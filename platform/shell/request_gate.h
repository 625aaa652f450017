#pragma once
// Holds connections of the loopback bridge until their request head is
// complete, on one thread of its own ("vrl-http-gate"), so that request
// threads only ever see connections that have sent a whole head. A head that
// grows past the limits is answered 431 and closed; one not complete within
// its time is closed; when too many wait, the one that waited longest goes.
#include <functional>
#include <memory>
#include <string>

#include "platform/shell/request_guard.h"

namespace vrl::shell {

class RequestGate {
 public:
  // Called on the gate's thread with a connection whose head is complete and
  // everything received from it so far (the head first). The callee owns the
  // descriptor from then on.
  using HeadReady = std::function<void(int fd, std::string received)>;

  RequestGate(RequestLimits limits, HeadReady ready);
  ~RequestGate();
  RequestGate(const RequestGate&) = delete;
  RequestGate& operator=(const RequestGate&) = delete;

  // Takes the connection over (made non-blocking), with bytes already read
  // from it (a kept-alive connection may carry the start of its next request).
  // After stop() the connection is closed at once.
  void admit(int fd, std::string received = {});

  // Closes every waiting connection and ends the gate's thread.
  void stop();

  struct State;

 private:
  std::shared_ptr<State> state_;
};

// Shuts a connection down both ways and closes it.
void close_connection(int fd);

}  // namespace vrl::shell
