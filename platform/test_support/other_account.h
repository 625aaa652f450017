#pragma once
// Running a check as another account: root may read and write anywhere, so a
// test that needs an ordinary user's view (or another owner's) runs the
// check in a child that has become that account, and reads its answer.
#include <grp.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/test_support/child_answer.h"

namespace vrl::testing {

struct Account {
  uid_t uid;
  gid_t gid;                  // its primary group
  std::vector<gid_t> groups;  // every group it is in
};

// A folder where a test that runs checks as other accounts makes its own:
// one that every account can reach (each folder on its way searchable by
// all). TMPDIR may be private to the test's own account; then /tmp, else
// /var/tmp.
inline std::filesystem::path folder_every_account_reaches() {
  const auto reached_by_all = [](const std::filesystem::path& folder) {
    std::error_code error;
    const auto absolute = std::filesystem::canonical(folder, error);
    if (error) return false;
    for (auto at = absolute;; at = at.parent_path()) {
      struct stat info {};
      if (::stat(at.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || (info.st_mode & S_IXOTH) == 0) return false;
      if (at == at.root_path()) return true;
    }
  };
  for (const auto& candidate :
       {std::filesystem::temp_directory_path(), std::filesystem::path("/tmp"), std::filesystem::path("/var/tmp")}) {
    if (reached_by_all(candidate)) return candidate;
  }
  return std::filesystem::temp_directory_path();
}

// "nobody", in its own group alone.
inline Account nobody() { return {65534, 65534, {65534}}; }

// What `check` answers in a forked child that has become `account` (only
// root can become another); none when the child could not become it.
inline std::optional<std::string> answer_as(const Account& account, const std::function<std::string()>& check) {
  return answer_in_child(
      [&] {
        return ::setgroups(account.groups.size(), account.groups.data()) == 0 && ::setgid(account.gid) == 0 &&
               ::setuid(account.uid) == 0;
      },
      check);
}

}  // namespace vrl::testing
