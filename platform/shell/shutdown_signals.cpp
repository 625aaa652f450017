#include "platform/shell/shutdown_signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "platform/shell/thread_name.h"

namespace vrl::shell {

namespace {

// The handler only writes the signal's number into this pipe (write is safe
// in a signal handler); the watcher reads it on a thread of its own.
int signal_pipe[2] = {-1, -1};

void forward_signal(int signal_number) {
  const int saved_errno = errno;
  const unsigned char number = static_cast<unsigned char>(signal_number);
  [[maybe_unused]] ssize_t written = write(signal_pipe[1], &number, 1);
  errno = saved_errno;
}

}  // namespace

void route_shutdown_signals() {
  signal(SIGPIPE, SIG_IGN);
  signal(SIGXFSZ, SIG_IGN);
  if (signal_pipe[0] >= 0 || pipe2(signal_pipe, O_CLOEXEC) != 0) return;
  struct sigaction action {};
  action.sa_handler = forward_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

void watch_shutdown_signals(std::function<void(int)> on_signal) {
  std::thread([on_signal = std::move(on_signal)] {
    name_current_thread("vrl-signals");
    unsigned char number = 0;
    for (;;) {
      const ssize_t got = read(signal_pipe[0], &number, 1);
      if (got == 1) break;
      if (got < 0 && errno == EINTR) continue;
      return;  // no pipe: the signals keep their default action
    }
    on_signal(number);
  }).detach();
}

}  // namespace vrl::shell
