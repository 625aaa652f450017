#pragma once
// Whether work waits on a lock that someone else holds: the work runs on a
// thread of its own, and the test watches, in what the kernel tells of that
// thread, for it either to end or to go to sleep in a lock.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <optional>
#include <thread>

#include "platform/shell/folder_lock.h"
#include "platform/test_support/thread_state.h"

namespace vrl::testing {

// A call that sleeps until another's lock is let go: flock without LOCK_NB,
// or a waiting fcntl lock.
inline bool waits_on_a_lock(const ThreadCall& call) {
  if (call.number == SYS_flock) return (call.arguments[1] & LOCK_NB) == 0;
  if (call.number == SYS_fcntl) return call.arguments[1] == F_SETLKW || call.arguments[1] == F_OFD_SETLKW;
  return false;
}

// Runs `work` on a thread of its own while the caller holds a lock, and
// then calls `let_go`, which lets the lock go: success when the work ended
// by itself, a failure when it went to sleep in a lock first (it ends once
// `let_go` has run).
template <class Work, class LetGo>
::testing::AssertionResult ends_without_waiting_on_a_lock(Work&& work, LetGo&& let_go) {
  std::atomic<pid_t> worker{0};
  std::atomic<bool> done{false};
  std::thread thread([&] {
    worker = static_cast<pid_t>(::syscall(SYS_gettid));
    work();
    done = true;
  });
  bool slept = false;
  auto watched = wait_until("the work to end or to sleep in a lock", [&] {
    if (done) return true;
    if (worker == 0) return false;
    const auto call = current_call(worker);
    slept = call && waits_on_a_lock(*call);
    return slept;
  });
  let_go();
  thread.join();
  if (!watched) return watched;
  if (slept) return ::testing::AssertionFailure() << "it slept in a lock another holds";
  return ::testing::AssertionSuccess();
}

// Who holds a lock on a folder the program works in: another program (an
// open description of its own, as another account that may only read the
// folder can hold it), or this program's own settings lock, where the folder
// is the settings folder.
enum class FolderLockHolder { another_program, settings_lock };
inline constexpr FolderLockHolder kFolderLockHolders[] = {FolderLockHolder::another_program,
                                                          FolderLockHolder::settings_lock};

inline const char* name_of(FolderLockHolder holder) {
  switch (holder) {
    case FolderLockHolder::another_program:
      return "another program's lock";
    case FolderLockHolder::settings_lock:
      return "the program's settings lock";
  }
  return "";
}

// The lock on `folder`, held as `holder` holds it until let_go().
class HeldFolderLock {
 public:
  HeldFolderLock(const std::filesystem::path& folder, FolderLockHolder holder) {
    switch (holder) {
      case FolderLockHolder::another_program:
        fd_ = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        held_ = fd_ >= 0 && ::flock(fd_, LOCK_EX) == 0;
        break;
      case FolderLockHolder::settings_lock:
        if (auto locked = shell::lock_folder(folder)) settings_.emplace(std::move(*locked));
        held_ = settings_.has_value();
        break;
    }
  }
  ~HeldFolderLock() { let_go(); }
  HeldFolderLock(const HeldFolderLock&) = delete;
  HeldFolderLock& operator=(const HeldFolderLock&) = delete;

  bool held() const { return held_; }
  void let_go() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    settings_.reset();
  }

 private:
  int fd_ = -1;
  std::optional<shell::FolderLock> settings_;
  bool held_ = false;
};

}  // namespace vrl::testing
