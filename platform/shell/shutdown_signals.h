#pragma once
// SIGINT and SIGTERM end the program the same way its window's closing does.
#include <functional>

namespace vrl::shell {

// Blocks SIGINT and SIGTERM in the calling thread and ignores SIGPIPE. Call
// first in main, before any thread starts, so every thread inherits the mask
// and the signals reach only the watcher.
void block_shutdown_signals();

// Starts the thread "vrl-signals", which waits for SIGINT or SIGTERM and then
// calls `on_signal` once with the signal's number. A signal that reaches a
// thread started before main (outside the mask) is handed to it as well.
void watch_shutdown_signals(std::function<void(int)> on_signal);

}  // namespace vrl::shell
