#pragma once
// Child programs started from an argument vector (never through a shell),
// found through PATH, in a process group of their own, with every descriptor
// of ours closed in the child and both output streams drained while they run.
//
// run_child_process: a short-lived program (a dialog) whose output is handed
// over at the end; no time limit, standard input on /dev/null.
// RunningChild: a long-lived program (a server) whose lines are delivered as
// they come, with a kept tail, an optional deadline, an optional input pipe
// and optionally a session of its own so it outlives us; or a program handed
// our own standard streams and left to run (the updater).
#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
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

enum class ChildStream { out, err };

// How a child ended.
struct ChildExit {
  std::optional<int> exit_code;
  std::optional<int> end_signal;
  // The deadline passed and the group was killed for it.
  bool deadline_passed = false;
  bool operator==(const ChildExit&) const = default;
};

// A line longer than this is delivered in pieces of this size, so a child
// that never ends a line cannot fill the memory.
inline constexpr std::size_t kMaxLineBytes = 64 * 1024;

struct RunningChildOptions {
  // Empty: our own working folder.
  std::filesystem::path working_folder;
  // Called on the draining thread with each line (without its line feed), in
  // the order the stream carried them. Must not call back into the child
  // object except for the thread-safe queries.
  std::function<void(ChildStream, std::string_view line)> on_line;
  // The last bytes of each stream kept for tail().
  std::size_t tail_bytes = 64 * 1024;
  // After this long the child's process group is killed.
  std::optional<std::chrono::milliseconds> deadline;
  // A pipe on standard input for write_input(); else /dev/null.
  bool input_pipe = false;
  // A session of its own: no terminal signal (Ctrl+C) reaches it, and the
  // object's end leaves it running instead of killing it.
  bool own_session = false;
  // A descriptor that both output streams are written to instead of pipes
  // (a log file that outlives us); -1 for the pipes. Nothing is then
  // drained or delivered, and the tails stay empty.
  int output_file = -1;
  // Our own standard input, output and error instead of all of the above
  // (input_pipe and output_file are then not used): nothing is drained or
  // delivered, and the tails stay empty.
  bool share_standard_streams = false;
};

class RunningChild {
 public:
  // Fails with the system's text when the program cannot be started.
  static std::expected<std::unique_ptr<RunningChild>, std::string> start(const std::vector<std::string>& argv,
                                                                         RunningChildOptions options);
  RunningChild(const RunningChild&) = delete;
  RunningChild& operator=(const RunningChild&) = delete;
  // Kills the group and waits for the end, unless the child has a session of
  // its own: then it is left running and no longer drained.
  ~RunningChild();

  pid_t pid() const { return pid_; }
  // Writes all of `bytes` to its standard input, or fails with the system's
  // text (a child that has ended gives "Broken pipe", never a signal).
  std::expected<void, std::string> write_input(std::string_view bytes);
  // The exit, once the child has ended and both streams are drained; every
  // later query gives the same answer.
  std::optional<ChildExit> exit() const;
  // Blocks until exit() has an answer.
  ChildExit wait() const;
  // SIGKILL to its process group, unless it has already been reaped.
  void kill_group();
  // The last tail_bytes of one stream.
  std::string tail(ChildStream stream) const;

 private:
  struct Pipes;
  RunningChild(pid_t pid, RunningChildOptions options);
  void drain(int out_fd, int err_fd, int ended_fd, int wake_fd);
  void deliver(ChildStream stream, std::string& pending, const char* bytes, std::size_t count);
  void finish_lines(ChildStream stream, std::string& pending);
  void keep_tail(ChildStream stream, const char* bytes, std::size_t count);

  const pid_t pid_;
  RunningChildOptions options_;
  int input_fd_ = -1;
  // Wakes the draining thread when the object ends; closed only after it.
  int wake_fd_ = -1;
  mutable std::mutex mutex_;
  mutable std::condition_variable ended_;
  std::optional<ChildExit> exit_;
  bool reaped_ = false;
  bool deadline_passed_ = false;
  std::string tails_[2];
  std::thread drainer_;
};

}  // namespace vrl::shell
