#pragma once
// Runs the built vrl_diagnostics as a child process from an argument
// vector (no shell), in a private home, and collects what it wrote and how
// it ended.
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "platform/json_io.h"
#include "platform/test_support/test_support.h"

namespace vrl::diagnostics::testing {

struct ProgramRun {
  std::string out;
  std::string err;
  int exit_code = -1;
  pid_t pid = -1;
};

inline ProgramRun run_diagnostics(const std::vector<std::string>& arguments) {
  static vrl::testing::TempDir home;
  std::vector<std::string> env = {"HOME=" + home.path().string(), "PATH=/usr/bin:/bin",
                                  "XDG_CONFIG_HOME=" + (home.path() / ".config").string(),
                                  "XDG_DATA_HOME=" + (home.path() / ".local/share").string(),
                                  "XDG_CACHE_HOME=" + (home.path() / ".cache").string()};
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string program = VRL_DIAGNOSTICS_PATH;
  std::vector<std::string> args = {program};
  args.insert(args.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  int out[2], err[2];
  EXPECT_EQ(pipe2(out, O_CLOEXEC), 0);
  EXPECT_EQ(pipe2(err, O_CLOEXEC), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  ProgramRun run;
  EXPECT_EQ(posix_spawn(&run.pid, program.c_str(), &actions, nullptr, argv.data(), envp.data()), 0);
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  close(err[1]);

  // Both streams drained together, so neither pipe can fill and stall it.
  pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  std::string* sinks[2] = {&run.out, &run.err};
  int open_streams = 2;
  while (open_streams > 0) {
    if (poll(fds, 2, 120000) <= 0) break;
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
  }
  for (auto& fd : fds) {
    if (fd.fd >= 0) close(fd.fd);
  }
  int status = 0;
  waitpid(run.pid, &status, 0);
  run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return run;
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
  return R"({"schema":"veyra.vrl.cli-response.v1","requestId":"ID","ok":false,"result":null,"error":{"code":")" +
         code + R"(","message":)" + json::SortedJson(message).dump() + "}}\n";
}

}  // namespace vrl::diagnostics::testing
