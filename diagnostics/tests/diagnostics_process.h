#pragma once
// Runs the built vrl_diagnostics as a child process from an argument
// vector (no shell), in a private home, optionally feeding its standard
// input, and collects what it wrote and how it ended.
#include <fcntl.h>
#include <signal.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/json_io.h"
#include "platform/test_support/hang_guard.h"
#include "platform/test_support/test_support.h"

namespace vrl::diagnostics::testing {

struct ProgramRun {
  std::string out;
  std::string err;
  int exit_code = -1;
  pid_t pid = -1;
};

// The built program started with `arguments` in a private home: its
// standard output and error are pipes, its standard input a pipe too when
// asked for, else /dev/null. Descriptors are -1 where there is no pipe.
struct ChildProcess {
  pid_t pid = -1;
  int in = -1;
  int out = -1;
  int err = -1;
};

// `folder`, when given, is the child's working folder. `launcher`, when
// given, is the argument vector the program is started through (setpriv
// and its options, for one).
inline ChildProcess spawn_diagnostics(const std::vector<std::string>& arguments, bool input_pipe,
                                      const std::filesystem::path& folder = {},
                                      const std::vector<std::string>& launcher = {}) {
  // A child that stops reading must fail our write, not end the test run.
  signal(SIGPIPE, SIG_IGN);
  static vrl::testing::TempDir home;
  std::vector<std::string> env = {"HOME=" + home.path().string(), "PATH=/usr/bin:/bin",
                                  "XDG_CONFIG_HOME=" + (home.path() / ".config").string(),
                                  "XDG_DATA_HOME=" + (home.path() / ".local/share").string(),
                                  "XDG_CACHE_HOME=" + (home.path() / ".cache").string()};
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> args = launcher;
  args.push_back(VRL_DIAGNOSTICS_PATH);
  args.insert(args.end(), arguments.begin(), arguments.end());
  const std::string program = args.front();
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  int in[2] = {-1, -1}, out[2], err[2];
  if (input_pipe) {
    EXPECT_EQ(pipe2(in, O_CLOEXEC), 0);
  }
  EXPECT_EQ(pipe2(out, O_CLOEXEC), 0);
  EXPECT_EQ(pipe2(err, O_CLOEXEC), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (input_pipe) {
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  } else {
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  }
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  if (!folder.empty()) posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  ChildProcess child;
  EXPECT_EQ(posix_spawn(&child.pid, program.c_str(), &actions, nullptr, argv.data(), envp.data()), 0);
  posix_spawn_file_actions_destroy(&actions);
  if (input_pipe) close(in[0]);
  close(out[1]);
  close(err[1]);
  child.in = in[1];
  child.out = out[0];
  child.err = err[0];
  return child;
}

// The child's exit code, or 128 plus the signal that ended it.
inline int wait_for_exit(pid_t pid) {
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Writes `input` to the child (then closes its standard input) while both
// output streams are drained, so no pipe can fill and stall either side;
// input the child never reads is dropped. A child still running when the
// guard against a hang runs out is killed, and the test fails.
inline ProgramRun finish_child(ChildProcess child, std::string_view input = {}) {
  ProgramRun run;
  run.pid = child.pid;
  std::size_t written = 0;
  if (child.in >= 0 && input.empty()) {
    close(child.in);
    child.in = -1;
  }
  pollfd fds[3] = {{child.out, POLLIN, 0}, {child.err, POLLIN, 0}, {child.in, POLLOUT, 0}};
  std::string* sinks[2] = {&run.out, &run.err};
  int open_streams = (child.out >= 0) + (child.err >= 0);
  const auto deadline = vrl::testing::hang_deadline();
  while (open_streams > 0) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    const int ready = left.count() > 0 ? poll(fds, 3, static_cast<int>(left.count())) : 0;
    if (ready < 0) continue;  // interrupted
    if (ready == 0) {
      ADD_FAILURE() << vrl::testing::gave_up_waiting_for("vrl_diagnostics to end").message();
      kill(child.pid, SIGKILL);
      break;
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP))) continue;
      char buffer[65536];
      ssize_t got = read(fds[i].fd, buffer, sizeof buffer);
      if (got > 0) {
        sinks[i]->append(buffer, static_cast<std::size_t>(got));
      } else {
        close(fds[i].fd);
        fds[i].fd = -1;
        --open_streams;
      }
    }
    if (fds[2].fd >= 0 && (fds[2].revents & (POLLOUT | POLLERR | POLLHUP))) {
      ssize_t put = write(fds[2].fd, input.data() + written, std::min<std::size_t>(input.size() - written, 65536));
      if (put > 0) written += static_cast<std::size_t>(put);
      if (put <= 0 || written == input.size()) {
        close(fds[2].fd);
        fds[2].fd = -1;
      }
    }
  }
  for (auto& fd : fds) {
    if (fd.fd >= 0) close(fd.fd);
  }
  run.exit_code = wait_for_exit(child.pid);
  return run;
}

inline ProgramRun run_diagnostics(const std::vector<std::string>& arguments) {
  return finish_child(spawn_diagnostics(arguments, false));
}

// The program with `input` as its whole standard input.
inline ProgramRun run_diagnostics_with_input(const std::vector<std::string>& arguments, std::string_view input,
                                             const std::filesystem::path& folder = {}) {
  return finish_child(spawn_diagnostics(arguments, true, folder), input);
}

// The line with its request id checked against the child's process id and
// replaced by "ID", so the rest can be compared byte for byte.
inline std::string with_request_id_masked(const ProgramRun& run) {
  static const std::regex id(R"re("requestId":"vrl-cli-(\d+)-(\d+)")re");
  std::smatch match;
  if (!std::regex_search(run.out, match, id)) return run.out;
  EXPECT_EQ(match[1].str(), std::to_string(run.pid));
  return match.prefix().str() + R"("requestId":"ID")" + match.suffix().str();
}

// The result of a successful run, which wrote nothing to standard error.
inline json::SortedJson result_of(const ProgramRun& run) {
  EXPECT_EQ(run.exit_code, 0) << run.out << run.err;
  EXPECT_EQ(run.err, "");
  auto envelope = json::parse_sorted(run.out);
  EXPECT_TRUE(envelope) << run.out;
  return envelope ? envelope->at("result") : json::SortedJson();
}

inline std::string failure_line(const std::string& code, const std::string& message) {
  return R"({"schema":"veyra.vrl.cli-response.v1","requestId":"ID","ok":false,"result":null,"error":{"code":")" + code +
         R"(","message":)" + json::SortedJson(message).dump() + "}}\n";
}

}  // namespace vrl::diagnostics::testing
