#pragma once
// The desktop program started without a window in a private home, and the
// address it prints, for tests that talk to it over its loopback bridge as
// the page does.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <httplib.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "platform/test_support/hang_guard.h"
#include "platform/test_support/test_support.h"

namespace vrl::app::testing {

namespace fs = std::filesystem;
class RunningProgram {
 public:
  // `extra_args` follow "--no-window" on the command line; `extra_env`
  // ("NAME=value") replaces or adds to the program's environment. In a
  // process group of its own the program can get a terminal's Ctrl+C
  // (SIGINT to the whole group) without the test getting it too.
  explicit RunningProgram(const fs::path& home, std::vector<std::string> extra_args = {},
                          std::vector<std::string> extra_env = {}, bool own_process_group = false)
      : home_(home) {
    fs::create_directories(home / "run");
    fs::permissions(home / "run", fs::perms::owner_all);
    std::vector<std::string> env = {
        "HOME=" + home.string(),
        "XDG_CONFIG_HOME=" + (home / ".config").string(),
        "XDG_DATA_HOME=" + (home / ".local" / "share").string(),
        "XDG_CACHE_HOME=" + (home / ".cache").string(),
        "XDG_RUNTIME_DIR=" + (home / "run").string(),
        "PATH=/usr/bin:/bin",
    };
    for (auto& entry : extra_env) {
      std::string name = entry.substr(0, entry.find('=') + 1);
      std::erase_if(env, [&](const std::string& e) { return e.starts_with(name); });
      env.push_back(std::move(entry));
    }
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string program = VRL_PROGRAM_PATH;
    std::vector<std::string> args = {program, "--no-window"};
    args.insert(args.end(), extra_args.begin(), extra_args.end());
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    int out[2];
    EXPECT_EQ(pipe2(out, O_CLOEXEC), 0);
    stdout_fd_ = out[0];
    std::string err_path = (home / "stderr.txt").string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    if (own_process_group) {
      posix_spawnattr_setpgroup(&attributes, 0);
      posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    }
    EXPECT_EQ(posix_spawn(&pid_, program.c_str(), &actions, &attributes, argv.data(), envp.data()), 0);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
  }

  ~RunningProgram() {
    if (pid_ > 0 && !exited_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    close(stdout_fd_);
  }

  // Everything the program printed to standard output up to and including
  // its first line (the address, printed once it serves), or up to its end
  // when it ends without one.
  std::string first_line() {
    const auto deadline = vrl::testing::hang_deadline();
    while (stdout_.find('\n') == std::string::npos) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      pollfd p{stdout_fd_, POLLIN, 0};
      const int ready = left.count() > 0 ? poll(&p, 1, static_cast<int>(left.count())) : 0;
      if (ready < 0) continue;  // interrupted
      if (ready == 0) {
        ADD_FAILURE() << vrl::testing::gave_up_waiting_for("the program's first line").message()
                      << "; it printed: " << stdout_ << "; its standard error: " << stderr_text();
        break;
      }
      char buffer[512];
      ssize_t got = read(stdout_fd_, buffer, sizeof buffer);
      if (got <= 0) break;
      stdout_.append(buffer, static_cast<std::size_t>(got));
    }
    return stdout_;
  }

  // Sends `signal` (0: none) and waits for the exit; the wait status, or -1
  // (and a failure) when the program does not end.
  int stop_with(int signal) {
    kill(pid_, signal);
    int status = 0;
    const auto ended = vrl::testing::wait_until("the program to end after signal " + std::to_string(signal),
                                                [&] { return waitpid(pid_, &status, WNOHANG) == pid_; });
    if (!ended) {
      ADD_FAILURE() << ended.message();
      return -1;
    }
    exited_ = true;
    return status;
  }

  std::string rest_of_stdout() {
    char buffer[512];
    ssize_t got;
    while ((got = read(stdout_fd_, buffer, sizeof buffer)) > 0) stdout_.append(buffer, static_cast<std::size_t>(got));
    return stdout_;
  }

  std::string stderr_text() const { return vrl::testing::read_file(home_ / "stderr.txt"); }
  pid_t pid() const { return pid_; }

 private:
  fs::path home_;
  pid_t pid_ = -1;
  int stdout_fd_ = -1;
  std::string stdout_;
  bool exited_ = false;
};

struct Address {
  int port = 0;
  std::string token;
};

inline Address read_address(RunningProgram& program) {
  std::string line = program.first_line();
  std::smatch match;
  static const std::regex pattern(R"(^VRL page: http://127\.0\.0\.1:(\d+)/#token=([0-9a-f]{64})\n$)");
  EXPECT_TRUE(std::regex_match(line, match, pattern)) << line;
  if (match.empty()) return {};
  return {std::stoi(match[1]), match[2]};
}

// A client of the program's bridge that waits for its replies however long
// a busy machine makes them take, up to the tests' guard against a hang.
inline httplib::Client bridge_client(int port) {
  httplib::Client client("127.0.0.1", port);
  client.set_connection_timeout(vrl::testing::kHangGuard);
  client.set_read_timeout(vrl::testing::kHangGuard);
  client.set_write_timeout(vrl::testing::kHangGuard);
  return client;
}

inline httplib::Result post(const Address& a, const std::string& command, const std::string& body,
                            httplib::Headers headers) {
  return bridge_client(a.port).Post(("/invoke/" + command).c_str(), headers, body, "application/json");
}

}  // namespace vrl::app::testing
