#pragma once
// What a thread of this process is doing, as the kernel tells it in /proc:
// for tests that must know a thread has gone to sleep in a given call (a
// lock it waits for, a loop's poll) before they do what only a wake-up
// would make it see.
#include <sys/types.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>

#include "platform/test_support/hang_guard.h"

namespace vrl::testing {

// The call a thread is in: its number and first arguments.
struct ThreadCall {
  long number = -1;
  std::array<unsigned long, 6> arguments{};
};

// The system call the thread `tid` of this process is in; none while it
// runs in user space, or where /proc does not tell.
inline std::optional<ThreadCall> current_call(pid_t tid) {
  std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/syscall");
  std::string line;
  if (!std::getline(in, line)) return std::nullopt;
  std::istringstream fields(line);
  ThreadCall call;
  if (!(fields >> call.number) || call.number < 0) return std::nullopt;
  for (auto& argument : call.arguments) {
    std::string hex;
    if (!(fields >> hex)) return std::nullopt;
    argument = std::stoul(hex, nullptr, 16);
  }
  return call;
}

// The id of this process's thread named `name` (its first 15 characters).
inline std::optional<pid_t> thread_named(std::string_view name) {
  const std::string wanted(name.substr(0, 15));
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task", error)) {
    std::ifstream comm(entry.path() / "comm");
    std::string got;
    if (std::getline(comm, got) && got == wanted) return static_cast<pid_t>(std::stol(entry.path().filename()));
  }
  return std::nullopt;
}

// Waits until the thread `tid` sleeps in a call that `asleep` accepts.
template <class Asleep>
::testing::AssertionResult wait_until_asleep(pid_t tid, std::string_view what, Asleep&& asleep) {
  return wait_until(what, [&] {
    const auto call = current_call(tid);
    return call && asleep(*call);
  });
}

}  // namespace vrl::testing
