#pragma once
// The desktop program from start to exit.
namespace vrl::app {

// Registers the managed state, builds the application (the loopback bridge
// and, with a display, the window), runs the setup hook and the event loop.
// Never returns: the process ends after the exit handling.
[[noreturn]] void run_application(int argc, char** argv);

}  // namespace vrl::app
