#include "platform/shell/shutdown_signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "platform/shell/thread_name.h"

namespace vrl::shell {

namespace {

// The handler only writes the signal's number into a pipe (async-signal-safe);
// the watcher thread reads it.
int signal_pipe[2] = {-1, -1};

void pass_signal_on(int signal_number) {
  const int saved = errno;
  const unsigned char number = static_cast<unsigned char>(signal_number);
  [[maybe_unused]] ssize_t written = write(signal_pipe[1], &number, 1);
  errno = saved;
}

}  // namespace

void block_shutdown_signals() {
  signal(SIGPIPE, SIG_IGN);
  if (pipe2(signal_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return;  // the default actions stay
  // The reading end waits; only the handler's end must never block.
  fcntl(signal_pipe[0], F_SETFL, fcntl(signal_pipe[0], F_GETFL) & ~O_NONBLOCK);
  struct sigaction action {};
  action.sa_handler = pass_signal_on;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

void watch_shutdown_signals(std::function<void(int)> on_signal) {
  std::thread([on_signal = std::move(on_signal)] {
    name_current_thread("vrl-signals");
    unsigned char number = 0;
    while (read(signal_pipe[0], &number, 1) != 1) {
      if (errno != EINTR) return;
    }
    on_signal(number);
  }).detach();
}

}  // namespace vrl::shell
