#pragma once
// SIGINT and SIGTERM end the program the same way its window's closing does.
#include <functional>

namespace vrl::shell {

// Ignores SIGPIPE and SIGXFSZ (a write to a closed pipe or past the file-size
// limit then fails with its error instead of ending the program) and routes SIGINT and SIGTERM to the watcher,
// whichever thread the system delivers them to: libraries may start threads of their own before main (the web view's
// engine does), so blocking the signals in main is not enough. Call first in main.
void route_shutdown_signals();

// Starts the thread "vrl-signals", which waits for SIGINT or SIGTERM and then
// calls `on_signal` once with the signal's number.
void watch_shutdown_signals(std::function<void(int)> on_signal);

}  // namespace vrl::shell
