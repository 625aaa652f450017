#pragma once
// SIGINT and SIGTERM end the program the same way its window's closing does.
#include <functional>

namespace vrl::shell {

// Ignores SIGPIPE and catches SIGINT and SIGTERM on whichever thread they
// reach, handing them to the watcher. Libraries loaded with the program (the
// window's WebKitGTK) may start threads before main, so a signal mask set in
// main would not reach every thread. Call first in main.
void block_shutdown_signals();

// Starts the thread "vrl-signals", which waits for SIGINT or SIGTERM and then
// calls `on_signal` once with the signal's number.
void watch_shutdown_signals(std::function<void(int)> on_signal);

}  // namespace vrl::shell
