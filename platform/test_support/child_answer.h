#pragma once
// A check run in a forked child that first changes what it is (another
// account, a file system of its own), so the test's own process stays as
// it was; the child's answer comes back as text.
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <optional>
#include <string>

namespace vrl::testing {

// The child's exit status when `become` failed.
inline constexpr int kCouldNotBecome = 2;

// What `check` answers in a forked child once `become` has succeeded there;
// none when it did not.
inline std::optional<std::string> answer_in_child(const std::function<bool()>& become,
                                                  const std::function<std::string()>& check) {
  int answer[2];
  if (::pipe(answer) != 0) return std::nullopt;
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(answer[0]);
    if (!become()) ::_exit(kCouldNotBecome);
    const std::string text = check();
    (void)!::write(answer[1], text.data(), text.size());
    ::_exit(0);
  }
  ::close(answer[1]);
  std::string text;
  char buffer[512];
  for (ssize_t got; (got = ::read(answer[0], buffer, sizeof buffer)) > 0;) text.append(buffer, got);
  ::close(answer[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (WIFEXITED(status) && WEXITSTATUS(status) == kCouldNotBecome) return std::nullopt;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "(the child ended without answering)";
  return text;
}

}  // namespace vrl::testing
