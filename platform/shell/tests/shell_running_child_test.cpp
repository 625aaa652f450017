// Long-lived children: lines while they run, a kept tail, a deadline, an
// input pipe, a session of their own, an exit reaped once.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/shell/child_process.h"
#include "platform/test_support/hang_guard.h"
#include "platform/test_support/test_support.h"

namespace vrl::shell {
namespace {

using namespace std::chrono_literals;

struct Line {
  ChildStream stream;
  std::string text;
  bool operator==(const Line&) const = default;
};

// Lines as the draining thread delivers them.
class Lines {
 public:
  std::function<void(ChildStream, std::string_view)> sink() {
    return [this](ChildStream stream, std::string_view text) {
      std::lock_guard lock(mutex_);
      lines_.push_back({stream, std::string(text)});
    };
  }
  std::vector<Line> taken() {
    std::lock_guard lock(mutex_);
    return lines_;
  }

 private:
  std::mutex mutex_;
  std::vector<Line> lines_;
};

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The child only goes on once the test has seen "ready" on its output, so
// it ends only if its lines arrive while it runs; the megabyte on standard
// error before that line would stall a child whose error stream is not
// drained at the same time.
TEST(RunningChild, LinesArriveInOrderWhileItRuns) {
  vrl::testing::TempDir dir;
  const auto go = dir.path() / "go";
  std::mutex mutex;
  std::vector<Line> lines;
  RunningChildOptions options;
  options.on_line = [&](ChildStream stream, std::string_view text) {
    if (stream == ChildStream::err && text.size() > 100) return;
    std::lock_guard lock(mutex);
    lines.push_back({stream, std::string(text)});
    if (text == "ready") std::ofstream(go).put('\n');
  };
  auto child =
      RunningChild::start({"sh", "-c",
                           "echo one; echo two >&2; head -c 1048576 /dev/zero | tr '\\0' x >&2; echo >&2; echo ready; "
                           "while [ ! -e \"$0\" ]; do sleep 0.01; done; echo after; printf unterminated",
                           go.string()},
                          std::move(options));
  ASSERT_TRUE(child.has_value()) << child.error();
  const ChildExit exit = (*child)->wait();
  EXPECT_EQ(exit.exit_code, 0);
  EXPECT_FALSE(exit.deadline_passed);
  std::lock_guard lock(mutex);
  const std::vector<Line> expected = {{ChildStream::out, "one"},
                                      {ChildStream::err, "two"},
                                      {ChildStream::out, "ready"},
                                      {ChildStream::out, "after"},
                                      {ChildStream::out, "unterminated"}};
  // The two streams interleave as the scheduler lets them; within each the
  // order holds.
  for (ChildStream stream : {ChildStream::out, ChildStream::err}) {
    std::vector<std::string> got, want;
    for (const auto& line : lines) {
      if (line.stream == stream) got.push_back(line.text);
    }
    for (const auto& line : expected) {
      if (line.stream == stream) want.push_back(line.text);
    }
    EXPECT_EQ(got, want);
  }
}

TEST(RunningChild, KeepsABoundedTailAndCutsEndlessLines) {
  struct Case {
    std::string script;
    std::size_t tail_bytes;
    std::string tail;
    std::vector<std::size_t> line_sizes;
  } cases[] = {
      {"seq 1 20000", 13, "\n19999\n20000\n", {}},
      {"printf abc", 100, "abc", {3}},
      // One line of 150000 bytes without a line feed: pieces of the bound.
      {"head -c 150000 /dev/zero | tr '\\0' y", 4, "yyyy", {kMaxLineBytes, kMaxLineBytes, 150000 - 2 * kMaxLineBytes}},
  };
  for (const auto& c : cases) {
    std::vector<std::size_t> sizes;
    std::size_t lines = 0;
    RunningChildOptions options;
    options.tail_bytes = c.tail_bytes;
    options.on_line = [&](ChildStream, std::string_view text) {
      ++lines;
      if (text.size() > 1000 || c.script == "printf abc") sizes.push_back(text.size());
    };
    auto child = RunningChild::start({"sh", "-c", c.script}, std::move(options));
    ASSERT_TRUE(child.has_value()) << child.error();
    (*child)->wait();
    EXPECT_EQ((*child)->tail(ChildStream::out), c.tail) << c.script;
    EXPECT_EQ((*child)->tail(ChildStream::err), "") << c.script;
    EXPECT_EQ(sizes, c.line_sizes) << c.script;
    if (c.script.starts_with("seq")) {
      EXPECT_EQ(lines, 20000u);
    }
  }
}

bool process_is_gone(pid_t pid) {
  const std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
  if (stat.empty()) return true;
  const auto state = stat.find(") ");
  return state != std::string::npos && stat[state + 2] == 'Z';
}

// A child that prints nothing and never ends: the deadline kills it and the
// descendant it left in its group. On a busy machine the deadline may come
// before the child has started its descendant; then it runs again with twice
// the time.
TEST(RunningChild, TheDeadlineKillsASilentChildAndItsGroup) {
  vrl::testing::TempDir dir;
  const auto descendant = dir.path() / "descendant";
  std::string recorded;
  for (std::chrono::milliseconds deadline = 200ms; recorded.empty(); deadline *= 2) {
    ASSERT_LE(deadline, vrl::testing::kHangGuard) << "the child never started its descendant";
    SCOPED_TRACE("deadline " + std::to_string(deadline.count()) + " ms");
    std::filesystem::remove(descendant);
    RunningChildOptions options;
    options.deadline = deadline;
    auto child = RunningChild::start(
        {"sh", "-c", "sleep 600 & echo $! > \"$0.new\"; mv \"$0.new\" \"$0\"; exec sleep 600", descendant.string()},
        std::move(options));
    ASSERT_TRUE(child.has_value()) << child.error();
    const ChildExit exit = (*child)->wait();
    EXPECT_TRUE(exit.deadline_passed);
    EXPECT_EQ(exit.end_signal, SIGKILL);
    recorded = read_file(descendant);
  }
  const pid_t left = static_cast<pid_t>(std::stol(recorded));
  EXPECT_TRUE(vrl::testing::wait_until("the descendant to be gone", [&] { return process_is_gone(left); }));
}

TEST(RunningChild, StopOnStandardInputAndAWriteAfterTheEnd) {
  Lines lines;
  RunningChildOptions options;
  options.input_pipe = true;
  options.on_line = lines.sink();
  auto child = RunningChild::start({"sh", "-c", "read line; echo \"got $line\"; exit 7"}, std::move(options));
  ASSERT_TRUE(child.has_value()) << child.error();
  EXPECT_EQ((*child)->exit(), std::nullopt);  // still reading its input
  ASSERT_TRUE((*child)->write_input("stop\n").has_value());
  const ChildExit exit = (*child)->wait();
  EXPECT_EQ(exit.exit_code, 7);
  EXPECT_EQ(lines.taken(), (std::vector<Line>{{ChildStream::out, "got stop"}}));

  // With SIGPIPE at its default, a write to the ended child still only fails.
  struct sigaction previous {};
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  ::sigaction(SIGPIPE, &fallback, &previous);
  auto late = (*child)->write_input("stop\n");
  ::sigaction(SIGPIPE, &previous, nullptr);
  ASSERT_FALSE(late.has_value());
  EXPECT_EQ(late.error(), "Broken pipe");
}

TEST(RunningChild, WithoutAnInputPipeAWriteFailsAndTheChildReadsNothing) {
  Lines lines;
  RunningChildOptions options;
  options.on_line = lines.sink();
  auto child = RunningChild::start({"sh", "-c", "read line; echo \"[$line]\""}, std::move(options));
  ASSERT_TRUE(child.has_value()) << child.error();
  EXPECT_FALSE((*child)->write_input("stop\n").has_value());
  EXPECT_EQ((*child)->wait().exit_code, 0);
  EXPECT_EQ(lines.taken(), (std::vector<Line>{{ChildStream::out, "[]"}}));
}

// Reaped once: every later query gives the same answer, and a kill after
// the end signals nothing (the pid may already name another process).
TEST(RunningChild, TheExitIsReapedOnceAndRemembered) {
  auto child = RunningChild::start({"sh", "-c", "exit 5"}, {});
  ASSERT_TRUE(child.has_value()) << child.error();
  const ChildExit first = (*child)->wait();
  EXPECT_EQ(first.exit_code, 5);
  errno = 0;
  EXPECT_EQ(::waitpid((*child)->pid(), nullptr, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
  (*child)->kill_group();
  EXPECT_EQ((*child)->exit(), first);
  EXPECT_EQ((*child)->wait(), first);
}

// A descriptor of ours without close-on-exec (as a library might leave one)
// still does not reach the child.
TEST(RunningChild, NoDescriptorOfOursReachesTheChild) {
  const int stray = ::open("/dev/null", O_RDONLY);
  ASSERT_GE(stray, 3);
  const std::vector<std::string> list = {"sh", "-c", "ls /proc/$$/fd"};
  Lines lines;
  RunningChildOptions options;
  options.on_line = lines.sink();
  options.input_pipe = true;
  auto child = RunningChild::start(list, std::move(options));
  ASSERT_TRUE(child.has_value()) << child.error();
  (*child)->wait();
  std::set<std::string> seen;
  for (const auto& line : lines.taken()) seen.insert(line.text);
  EXPECT_EQ(seen, (std::set<std::string>{"0", "1", "2"}));

  auto ran = run_child_process(list);
  ::close(stray);
  ASSERT_TRUE(ran.has_value()) << ran.error();
  EXPECT_EQ(ran->out, "0\n1\n2\n");
}

TEST(RunningChild, RunsInTheGivenFolder) {
  vrl::testing::TempDir dir;
  Lines lines;
  RunningChildOptions options;
  options.on_line = lines.sink();
  options.working_folder = dir.path();
  auto child = RunningChild::start({"sh", "-c", "pwd -P"}, std::move(options));
  ASSERT_TRUE(child.has_value()) << child.error();
  (*child)->wait();
  EXPECT_EQ(lines.taken(), (std::vector<Line>{{ChildStream::out, std::filesystem::canonical(dir.path()).string()}}));

  RunningChildOptions missing;
  missing.working_folder = dir.path() / "absent";
  auto refused = RunningChild::start({"sh", "-c", "pwd"}, std::move(missing));
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), "No such file or directory");
}

// Session id of a process, from /proc/<pid>/stat (after the command's
// closing parenthesis: state, ppid, pgrp, session).
pid_t session_of(pid_t pid) {
  const std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
  std::istringstream fields(stat.substr(stat.rfind(") ") + 2));
  std::string state;
  long parent = 0, group = 0, session = 0;
  fields >> state >> parent >> group >> session;
  return static_cast<pid_t>(session);
}

// A session of its own keeps terminal signals (Ctrl+C) from it, and the end
// of our object leaves it running.
TEST(RunningChild, ASessionOfItsOwnOutlivesTheObject) {
  RunningChildOptions options;
  options.own_session = true;
  auto child = RunningChild::start({"sleep", "600"}, std::move(options));
  ASSERT_TRUE(child.has_value()) << child.error();
  const pid_t pid = (*child)->pid();
  EXPECT_EQ(session_of(pid), pid);
  EXPECT_NE(session_of(pid), ::getsid(0));
  child->reset();
  EXPECT_EQ(::waitpid(pid, nullptr, WNOHANG), 0);  // still running
  ::kill(pid, SIGKILL);
  int status = 0;
  EXPECT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFSIGNALED(status));
}

// Without a session of its own the object's end kills the group and reaps it.
TEST(RunningChild, TheObjectsEndKillsAnOrdinaryChild) {
  auto child = RunningChild::start({"sleep", "600"}, {});
  ASSERT_TRUE(child.has_value()) << child.error();
  const pid_t pid = (*child)->pid();
  child->reset();
  errno = 0;
  EXPECT_EQ(::waitpid(pid, nullptr, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
}

// The descriptor numbers of our eventfds, from /proc/self/fd.
std::set<int> eventfds() {
  std::set<int> found;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    const auto target = std::filesystem::read_symlink(entry.path(), ec);
    if (!ec && target == "anon_inode:[eventfd]") found.insert(std::stoi(entry.path().filename().string()));
  }
  return found;
}

// Our threads that drain a child.
int draining_threads() {
  int count = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
    if (read_file(entry.path() / "comm") == "vrl-child-drain\n") ++count;
  }
  return count;
}

// A server that ended is replaced by the next one, whose object is made
// before the old one goes (as the runner registry does). The old child's
// draining thread closed its descriptors when the child ended, so the next
// child may get the same numbers: the old object's end must not wake the
// new child's thread, whose child's end would then never be seen.
TEST(RunningChild, AnEndedChildsObjectLeavesTheNextChildWatched) {
  // As the runner starts a server: its output into a file, so the first
  // descriptor the next child makes is its wake descriptor.
  const int output = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(output, 0);
  const std::set<int> before = eventfds();
  RunningChildOptions first_options;
  first_options.own_session = true;
  auto first = RunningChild::start({"true"}, std::move(first_options));
  ASSERT_TRUE(first.has_value()) << first.error();
  std::set<int> added;
  for (int fd : eventfds()) {
    if (!before.contains(fd)) added.insert(fd);
  }
  ASSERT_EQ(added.size(), 1u);
  const int wake = *added.begin();
  (*first)->wait();
  ASSERT_TRUE(
      vrl::testing::wait_until("the first child's draining thread to end", [] { return draining_threads() == 0; }));
  // Every free number below the wake descriptor's is taken, so a number that
  // is free now goes to the next descriptor made.
  std::vector<int> fillers;
  for (;;) {
    const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    if (fd >= wake) {
      ::close(fd);
      break;
    }
    fillers.push_back(fd);
  }

  RunningChildOptions next_options;
  next_options.own_session = true;
  next_options.output_file = output;
  auto next = RunningChild::start({"sleep", "600"}, std::move(next_options));
  ::close(output);
  ASSERT_TRUE(next.has_value()) << next.error();
  first->reset();
  for (int fd : fillers) ::close(fd);
  ::kill((*next)->pid(), SIGKILL);
  ASSERT_TRUE(vrl::testing::wait_until("the next child's end", [&] { return (*next)->exit().has_value(); }));
  EXPECT_EQ((*next)->exit()->end_signal, SIGKILL);
}

}  // namespace
}  // namespace vrl::shell
