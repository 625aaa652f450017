#include "platform/shell/shutdown_signals.h"

#include <pthread.h>
#include <signal.h>

#include <thread>

#include "platform/shell/thread_name.h"

namespace vrl::shell {

namespace {
sigset_t shutdown_set() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  return set;
}
}  // namespace

void block_shutdown_signals() {
  signal(SIGPIPE, SIG_IGN);
  sigset_t set = shutdown_set();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

void watch_shutdown_signals(std::function<void(int)> on_signal) {
  std::thread([on_signal = std::move(on_signal)] {
    name_current_thread("vrl-signals");
    sigset_t set = shutdown_set();
    int signal_number = 0;
    while (sigwait(&set, &signal_number) != 0) {
    }
    on_signal(signal_number);
  }).detach();
}

}  // namespace vrl::shell
