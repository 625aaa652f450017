#include "platform/shell/shutdown_signals.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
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

int signal_pipe[2] = {-1, -1};

// Runs on whichever thread the signal reached: only hands its number on.
void pass_signal_on(int number) {
  const int saved = errno;
  const auto byte = static_cast<unsigned char>(number);
  [[maybe_unused]] auto n = ::write(signal_pipe[1], &byte, 1);
  errno = saved;
}

}  // namespace

void block_shutdown_signals() {
  signal(SIGPIPE, SIG_IGN);
  sigset_t set = shutdown_set();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

void watch_shutdown_signals(std::function<void(int)> on_signal) {
  // Libraries may start threads of their own before main (WebKit's
  // JavaScript engine does), which never saw our mask: a handler, rather
  // than only sigwait, catches the signals wherever they land.
  if (::pipe2(signal_pipe, O_CLOEXEC) != 0) return;
  struct sigaction action{};
  action.sa_handler = pass_signal_on;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  std::thread([on_signal = std::move(on_signal)] {
    name_current_thread("vrl-signals");
    sigset_t set = shutdown_set();
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    unsigned char number = 0;
    ssize_t got;
    do got = ::read(signal_pipe[0], &number, 1);
    while (got != 1 && (got < 0 && errno == EINTR));
    if (got == 1) on_signal(number);
  }).detach();
}

}  // namespace vrl::shell
