#include "platform/shell/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <utility>

#include "platform/shell/thread_name.h"
#include "platform/system_text.h"

extern char** environ;

namespace vrl::shell {

namespace {

class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { reset(); }
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }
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

bool set_nonblocking(int fd) { return ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK) == 0; }

struct SpawnSetup {
  int input;  // our descriptor for its standard input; -1 for /dev/null
  int out;
  int err;
  std::filesystem::path working_folder;  // empty: ours
  bool own_session;
  bool share_standard_streams = false;  // ours as they are, instead of the three above
};

// The one place children start. Descriptors 0-2 are set up and every other
// one is closed in the child, so nothing of ours (the bridge socket, a lock)
// reaches it even if someone forgot close-on-exec.
std::expected<pid_t, std::string> spawn_child(const std::vector<std::string>& argv, const SpawnSetup& setup) {
  if (argv.empty() || argv.front().empty()) return std::unexpected(system_text(ENOENT));
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (!setup.share_standard_streams) {
    if (setup.input >= 0) {
      posix_spawn_file_actions_adddup2(&actions, setup.input, 0);
    } else {
      posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    }
    posix_spawn_file_actions_adddup2(&actions, setup.out, 1);
    posix_spawn_file_actions_adddup2(&actions, setup.err, 2);
  }
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  if (!setup.working_folder.empty()) posix_spawn_file_actions_addchdir_np(&actions, setup.working_folder.c_str());

  // Its own process group (as leader of its own session when asked: a
  // session leader cannot also be moved into a group), the default signal
  // handling and no blocked signals (we ignore SIGPIPE and SIGXFSZ; the child
  // should not inherit that).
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
  short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
  if (setup.own_session) {
    flags |= POSIX_SPAWN_SETSID;
  } else {
    posix_spawnattr_setpgroup(&attributes, 0);
    flags |= POSIX_SPAWN_SETPGROUP;
  }
  posix_spawnattr_setflags(&attributes, flags);

  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);

  pid_t pid = -1;
  int started = ::posix_spawnp(&pid, args.front(), &actions, &attributes, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (started != 0) return std::unexpected(system_text(started));
  return pid;
}

}  // namespace

std::expected<ChildOutput, std::string> run_child_process(const std::vector<std::string>& argv, int stop) {
  int out_pipe[2];
  int err_pipe[2];
  if (::pipe2(out_pipe, O_CLOEXEC) != 0) return std::unexpected(system_text(errno));
  Fd out_read(out_pipe[0]), out_write(out_pipe[1]);
  if (::pipe2(err_pipe, O_CLOEXEC) != 0) return std::unexpected(system_text(errno));
  Fd err_read(err_pipe[0]), err_write(err_pipe[1]);
  // Only our ends: the child's output stays blocking.
  for (int fd : {out_read.get(), err_read.get()}) {
    if (!set_nonblocking(fd)) return std::unexpected(system_text(errno));
  }
  auto spawned = spawn_child(argv, SpawnSetup{-1, out_write.get(), err_write.get(), {}, false});
  if (!spawned) return std::unexpected(spawned.error());
  const pid_t pid = *spawned;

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

namespace {

ChildExit exit_of(int status) {
  ChildExit exit;
  if (WIFEXITED(status)) exit.exit_code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) exit.end_signal = WTERMSIG(status);
  return exit;
}

// What a stream still holds after the child ended, bounded: a descendant in
// another group may keep writing.
inline constexpr std::size_t kMaxLeftoverBytes = 4 * 1024 * 1024;

// A write to a pipe whose reader is gone must fail with EPIPE, never end
// the program, even where SIGPIPE is not ignored: the signal is blocked on
// this thread for the write, and one the write raised is taken back.
ssize_t write_without_sigpipe(int fd, const char* bytes, std::size_t count) {
  sigset_t pipe_only, previous, pending;
  sigemptyset(&pipe_only);
  sigaddset(&pipe_only, SIGPIPE);
  sigemptyset(&pending);
  ::pthread_sigmask(SIG_BLOCK, &pipe_only, &previous);
  ::sigpending(&pending);
  const bool was_pending = sigismember(&pending, SIGPIPE) == 1;
  ssize_t wrote;
  do {
    wrote = ::write(fd, bytes, count);
  } while (wrote < 0 && errno == EINTR);
  const int error = errno;
  if (wrote < 0 && error == EPIPE && !was_pending) {
    const timespec now{0, 0};
    while (::sigtimedwait(&pipe_only, nullptr, &now) < 0 && errno == EINTR) {
    }
  }
  ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  errno = error;
  return wrote;
}

}  // namespace

RunningChild::RunningChild(pid_t pid, RunningChildOptions options) : pid_(pid), options_(std::move(options)) {}

std::expected<std::unique_ptr<RunningChild>, std::string> RunningChild::start(const std::vector<std::string>& argv,
                                                                              RunningChildOptions options) {
  int ends[2];
  Fd out_read, out_write, err_read, err_write;
  if (options.output_file < 0 && !options.share_standard_streams) {
    if (::pipe2(ends, O_CLOEXEC) != 0) return std::unexpected(system_text(errno));
    out_read.reset(ends[0]);
    out_write.reset(ends[1]);
    if (::pipe2(ends, O_CLOEXEC) != 0) return std::unexpected(system_text(errno));
    err_read.reset(ends[0]);
    err_write.reset(ends[1]);
  }
  const int child_out = options.output_file >= 0 ? options.output_file : out_write.get();
  const int child_err = options.output_file >= 0 ? options.output_file : err_write.get();
  Fd in_read, in_write;
  if (options.input_pipe && !options.share_standard_streams) {
    if (::pipe2(ends, O_CLOEXEC) != 0) return std::unexpected(system_text(errno));
    in_read.reset(ends[0]);
    in_write.reset(ends[1]);
  }
  Fd wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (wake.get() < 0) return std::unexpected(system_text(errno));
  // Only our ends are non-blocking: a full input pipe fails a write instead
  // of holding up the caller.
  for (int fd : {out_read.get(), err_read.get(), in_write.get()}) {
    if (fd >= 0 && !set_nonblocking(fd)) return std::unexpected(system_text(errno));
  }

  auto spawned = spawn_child(argv, SpawnSetup{in_read.get(), child_out, child_err, options.working_folder,
                                              options.own_session, options.share_standard_streams});
  if (!spawned) return std::unexpected(spawned.error());
  const pid_t pid = *spawned;
  out_write.reset();
  err_write.reset();
  in_read.reset();
  Fd ended(open_pidfd(pid));
  if (ended.get() < 0) {
    const int error = errno;
    ::kill(-pid, SIGKILL);
    (void)reap(pid);
    return std::unexpected(system_text(error));
  }

  std::unique_ptr<RunningChild> child(new RunningChild(pid, std::move(options)));
  child->input_fd_ = in_write.release();
  // The object keeps the wake descriptor until the thread is joined: the
  // thread ends on its own when the child does, and a number it had closed
  // could meanwhile name another child's descriptor, which our end's wake-up
  // would then hit.
  child->wake_fd_ = wake.release();
  // The draining thread owns the read ends and closes them when it is done.
  child->drainer_ = std::thread(&RunningChild::drain, child.get(), out_read.release(), err_read.release(),
                                ended.release(), child->wake_fd_);
  return child;
}

RunningChild::~RunningChild() {
  if (!options_.own_session) kill_group();
  const std::uint64_t one = 1;
  (void)!::write(wake_fd_, &one, sizeof one);
  drainer_.join();
  ::close(wake_fd_);
  if (input_fd_ >= 0) ::close(input_fd_);
}

void RunningChild::keep_tail(ChildStream stream, const char* bytes, std::size_t count) {
  std::lock_guard lock(mutex_);
  std::string& tail = tails_[static_cast<int>(stream)];
  const std::size_t bound = options_.tail_bytes;
  if (count >= bound) {
    tail.assign(bytes + count - bound, bound);
    return;
  }
  tail.append(bytes, count);
  // Trimmed in steps, so the bytes are not moved on every read.
  if (tail.size() > 2 * bound) tail.erase(0, tail.size() - bound);
}

std::string RunningChild::tail(ChildStream stream) const {
  std::lock_guard lock(mutex_);
  const std::string& tail = tails_[static_cast<int>(stream)];
  const std::size_t bound = options_.tail_bytes;
  return tail.size() > bound ? tail.substr(tail.size() - bound) : tail;
}

void RunningChild::deliver(ChildStream stream, std::string& pending, const char* bytes, std::size_t count) {
  keep_tail(stream, bytes, count);
  if (!options_.on_line) return;
  const char* end = bytes + count;
  while (bytes < end) {
    const char* feed = static_cast<const char*>(std::memchr(bytes, '\n', static_cast<std::size_t>(end - bytes)));
    const char* piece_end = feed != nullptr ? feed : end;
    std::size_t piece = static_cast<std::size_t>(piece_end - bytes);
    // A line that would grow past the bound goes out in pieces.
    while (pending.size() + piece > kMaxLineBytes) {
      const std::size_t take = kMaxLineBytes - pending.size();
      pending.append(bytes, take);
      options_.on_line(stream, pending);
      pending.clear();
      bytes += take;
      piece -= take;
    }
    pending.append(bytes, piece);
    bytes = piece_end;
    if (feed != nullptr) {
      options_.on_line(stream, pending);
      pending.clear();
      ++bytes;
    }
  }
}

void RunningChild::finish_lines(ChildStream stream, std::string& pending) {
  if (!pending.empty() && options_.on_line) options_.on_line(stream, pending);
  pending.clear();
}

void RunningChild::drain(int out_fd, int err_fd, int ended_fd, int wake_fd) {
  name_current_thread("vrl-child-drain");
  // The wake descriptor stays the object's.
  Fd out(out_fd), err(err_fd), ended(ended_fd);
  enum { kOut, kErr, kEnded, kWake };
  pollfd fds[4] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}, {ended_fd, POLLIN, 0}, {wake_fd, POLLIN, 0}};
  std::string pending[2];
  std::vector<char> buffer(64 * 1024);
  // Reads what one pipe holds now; false once it has ended.
  auto read_into = [&](int index) {
    ssize_t got;
    do {
      got = ::read(fds[index].fd, buffer.data(), buffer.size());
    } while (got < 0 && errno == EINTR);
    if (got < 0) return errno == EAGAIN;
    if (got == 0) return false;
    deliver(static_cast<ChildStream>(index), pending[index], buffer.data(), static_cast<std::size_t>(got));
    return true;
  };
  using Clock = std::chrono::steady_clock;
  bool deadline_pending = options_.deadline.has_value();
  const Clock::time_point deadline = Clock::now() + options_.deadline.value_or(std::chrono::milliseconds(0));
  bool woken = false;
  for (;;) {
    int timeout = -1;
    if (deadline_pending) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
      timeout = static_cast<int>(std::clamp<long long>(left, 0, 60 * 60 * 1000));
    }
    const int ready = ::poll(fds, 4, timeout);
    if (ready < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (ready == 0 && deadline_pending && Clock::now() >= deadline) {
      std::lock_guard lock(mutex_);
      deadline_passed_ = true;
      deadline_pending = false;
      if (!reaped_) ::kill(-pid_, SIGKILL);
      continue;
    }
    for (int i : {kOut, kErr}) {
      if (fds[i].fd >= 0 && fds[i].revents != 0 && !read_into(i)) fds[i].fd = -1;
    }
    if (fds[kWake].revents != 0) {
      woken = true;
      break;
    }
    if (fds[kEnded].revents != 0) break;
  }
  // Left running on purpose (a session of its own): no longer drained, and
  // not reaped, so its id stays ours and is never signalled again.
  if (woken && options_.own_session) return;
  if (woken) {
    // The destructor killed the group; wait for the end.
    pollfd end{ended_fd, POLLIN, 0};
    while (::poll(&end, 1, -1) < 0 && errno == EINTR) {
    }
  }
  // Until the child is reaped its id cannot name another process group.
  ::kill(-pid_, SIGKILL);
  for (int i : {kOut, kErr}) {
    std::size_t left = kMaxLeftoverBytes;
    while (fds[i].fd >= 0 && left > 0) {
      ssize_t got = ::read(fds[i].fd, buffer.data(), std::min(buffer.size(), left));
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) break;
      deliver(static_cast<ChildStream>(i), pending[i], buffer.data(), static_cast<std::size_t>(got));
      left -= static_cast<std::size_t>(got);
    }
    finish_lines(static_cast<ChildStream>(i), pending[i]);
  }
  std::lock_guard lock(mutex_);
  auto status = reap(pid_);
  reaped_ = true;
  ChildExit exit = status ? exit_of(*status) : ChildExit{};
  exit.deadline_passed = deadline_passed_;
  exit_ = exit;
  ended_.notify_all();
}

std::expected<void, std::string> RunningChild::write_input(std::string_view bytes) {
  if (input_fd_ < 0) return std::unexpected(system_text(EBADF));
  while (!bytes.empty()) {
    const ssize_t wrote = write_without_sigpipe(input_fd_, bytes.data(), bytes.size());
    if (wrote < 0) return std::unexpected(system_text(errno));
    bytes.remove_prefix(static_cast<std::size_t>(wrote));
  }
  return {};
}

std::optional<ChildExit> RunningChild::exit() const {
  std::lock_guard lock(mutex_);
  return exit_;
}

ChildExit RunningChild::wait() const {
  std::unique_lock lock(mutex_);
  ended_.wait(lock, [&] { return exit_.has_value(); });
  return *exit_;
}

void RunningChild::kill_group() {
  std::lock_guard lock(mutex_);
  if (!reaped_) ::kill(-pid_, SIGKILL);
}

}  // namespace vrl::shell
