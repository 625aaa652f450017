#include "platform/shell/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

extern char** environ;

namespace vrl::shell {

namespace {

std::string system_text(int error) { return std::strerror(error); }

class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { reset(); }
  int get() const { return fd_; }
  void reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_ = -1;
};

// Keeps what fits under the cap; the rest is dropped.
void keep(std::string& sink, const char* bytes, std::size_t count) {
  sink.append(bytes, std::min(kMaxCapturedBytes - sink.size(), count));
}

// Reads what one pipe holds now; false once it has ended.
bool read_some(int fd, std::string& sink) {
  char buffer[16 * 1024];
  ssize_t got;
  do {
    got = ::read(fd, buffer, sizeof buffer);
  } while (got < 0 && errno == EINTR);
  if (got < 0) return errno == EAGAIN;
  if (got == 0) return false;
  keep(sink, buffer, static_cast<std::size_t>(got));
  return true;
}

// After the child ended: what its pipe already holds, without waiting for
// the end a descendant may keep back, and never past the cap.
void take_what_is_left(int fd, std::string& sink) {
  char buffer[16 * 1024];
  while (fd >= 0 && sink.size() < kMaxCapturedBytes) {
    ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return;
    keep(sink, buffer, static_cast<std::size_t>(got));
  }
}

// Reads both pipes until the child itself has ended, then kills what is
// left of its process group and takes what the pipes still hold. A readable
// `stop` kills the group at once.
void wait_for_child(pid_t pid, int ended, int stop, int out_fd, int err_fd, ChildOutput& output) {
  enum { kOut, kErr, kEnded, kStop };
  pollfd fds[4] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}, {ended, POLLIN, 0}, {stop, POLLIN, 0}};
  std::string* sinks[2] = {&output.out, &output.err};
  for (;;) {
    if (::poll(fds, 4, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i : {kOut, kErr}) {
      if (fds[i].fd >= 0 && fds[i].revents != 0 && !read_some(fds[i].fd, *sinks[i])) fds[i].fd = -1;
    }
    if (fds[kStop].revents != 0) {
      ::kill(-pid, SIGKILL);
      fds[kStop].fd = -1;
    }
    if (fds[kEnded].revents != 0) break;
  }
  // Until the child is reaped its id cannot name another process group.
  ::kill(-pid, SIGKILL);
  take_what_is_left(fds[kOut].fd, output.out);
  take_what_is_left(fds[kErr].fd, output.err);
}

// Readable once the process has ended. Through syscall(): this glibc's
// <sys/pidfd.h> declares pidfd_open without C linkage.
int open_pidfd(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }

// The child's wait status, once it has ended.
std::expected<int, std::string> reap(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return std::unexpected(system_text(errno));
  }
  return status;
}

}  // namespace

std::expected<ChildOutput, std::string> run_child_process(const std::vector<std::string>& argv, int stop) {
  if (argv.empty() || argv.front().empty()) return std::unexpected(system_text(ENOENT));
  int out_pipe[2];
  int err_pipe[2];
  if (::pipe2(out_pipe, O_CLOEXEC) != 0) return std::unexpected(system_text(errno));
  Fd out_read(out_pipe[0]), out_write(out_pipe[1]);
  if (::pipe2(err_pipe, O_CLOEXEC) != 0) return std::unexpected(system_text(errno));
  Fd err_read(err_pipe[0]), err_write(err_pipe[1]);
  // Only our ends: the child's output stays blocking.
  for (int fd : {out_read.get(), err_read.get()}) {
    if (::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK) != 0) return std::unexpected(system_text(errno));
  }

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out_write.get(), 1);
  posix_spawn_file_actions_adddup2(&actions, err_write.get(), 2);

  // Its own process group, the default signal handling and no blocked signals
  // (we ignore SIGPIPE and SIGXFSZ; the child should not inherit that).
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigaddset(&defaults, SIGXFSZ);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setpgroup(&attributes, 0);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);

  pid_t pid = -1;
  int started = ::posix_spawnp(&pid, args.front(), &actions, &attributes, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (started != 0) return std::unexpected(system_text(started));

  // Only the child keeps the write ends.
  out_write.reset();
  err_write.reset();
  Fd ended(open_pidfd(pid));
  if (ended.get() < 0) {
    const int error = errno;
    ::kill(-pid, SIGKILL);
    (void)reap(pid);
    return std::unexpected(system_text(error));
  }
  ChildOutput output;
  wait_for_child(pid, ended.get(), stop, out_read.get(), err_read.get(), output);
  auto status = reap(pid);
  if (!status) return std::unexpected(status.error());
  if (WIFEXITED(*status)) output.exit_code = WEXITSTATUS(*status);
  if (WIFSIGNALED(*status)) output.end_signal = WTERMSIG(*status);
  return output;
}

}  // namespace vrl::shell
