#pragma once
// Running a check as another account: root may read and write anywhere, so a
// test that needs an ordinary user's view (or another owner's) runs the
// check in a child that has become that account, and reads its answer.
#include <grp.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vrl::testing {

struct Account {
  uid_t uid;
  gid_t gid;                  // its primary group
  std::vector<gid_t> groups;  // every group it is in
};

// "nobody", in its own group alone.
inline Account nobody() { return {65534, 65534, {65534}}; }

// What `check` answers in a forked child that has become `account` (only
// root can become another); none when the child could not become it.
inline std::optional<std::string> answer_as(const Account& account, const std::function<std::string()>& check) {
  int answer[2];
  if (::pipe(answer) != 0) return std::nullopt;
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(answer[0]);
    if (::setgroups(account.groups.size(), account.groups.data()) != 0 || ::setgid(account.gid) != 0 ||
        ::setuid(account.uid) != 0) {
      ::_exit(2);
    }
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
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return text;
}

}  // namespace vrl::testing
