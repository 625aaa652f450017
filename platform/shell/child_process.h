#pragma once
// A child program started from an argument vector (never through a shell),
// found through PATH, with standard input on /dev/null and its standard
// output and error captured. It runs in its own process group; the caller
// waits until it ends, without a time limit (a dialog stays open as long as
// the user keeps it open).
#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <vector>

namespace vrl::shell {

struct ChildOutput {
  // The exit status, or none when a signal ended the child.
  std::optional<int> exit_code;
  // The signal that ended the child, when one did.
  std::optional<int> end_signal;
  std::string out;
  std::string err;
};

// Output beyond this many bytes per stream is read and dropped, so a
// runaway child cannot fill the memory.
inline constexpr std::size_t kMaxCapturedBytes = 1024 * 1024;

// Fails with the system's text when the program cannot be started. The wait
// ends when the child itself ends: what is left of its process group is
// killed then, and what its streams already hold is kept, so a descendant
// that keeps them open holds nothing up. When `stop` (a descriptor, -1 for
// none) becomes readable, the child's process group is killed.
std::expected<ChildOutput, std::string> run_child_process(const std::vector<std::string>& argv, int stop = -1);

}  // namespace vrl::shell
