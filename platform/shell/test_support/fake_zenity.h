#pragma once
// A stand-in for zenity for tests: a script named zenity in a folder of its
// own (put first on PATH), which writes its arguments one per line to
// args.txt, runs the shell commands it was given, and answers with the
// standard output, standard error and exit code it is told to. The folder is
// found through FAKE_ZENITY_DIR.
#include <sys/stat.h>
#include <sys/types.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace vrl::testing {

class FakeZenity {
 public:
  explicit FakeZenity(std::filesystem::path folder) : folder_(std::move(folder)) {
    std::filesystem::create_directories(folder_);
    const auto script = folder_ / "zenity";
    std::ofstream(script) << "#!/bin/sh\n"
                             "dir=\"$FAKE_ZENITY_DIR\"\n"
                             "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$dir/args.txt\"\n"
                             "if [ -f \"$dir/first.sh\" ]; then . \"$dir/first.sh\"; fi\n"
                             "cat \"$dir/stdout.txt\"\n"
                             "cat \"$dir/stderr.txt\" >&2\n"
                             "exit \"$(cat \"$dir/exit.txt\")\"\n";
    ::chmod(script.c_str(), 0755);
    answer("", "", 0);
  }

  const std::filesystem::path& folder() const { return folder_; }
  std::string env_path() const { return "PATH=" + folder_.string() + ":/usr/bin:/bin"; }
  std::string env_dir() const { return "FAKE_ZENITY_DIR=" + folder_.string(); }

  // What the next run prints and how it exits; forgets the last arguments
  // and the commands given to act_first.
  void answer(const std::string& out, const std::string& err, int exit_code) const {
    std::ofstream(folder_ / "stdout.txt", std::ios::binary) << out;
    std::ofstream(folder_ / "stderr.txt", std::ios::binary) << err;
    std::ofstream(folder_ / "exit.txt") << exit_code;
    std::filesystem::remove(folder_ / "args.txt");
    std::filesystem::remove(folder_ / "first.sh");
  }

  // Shell commands every later run performs before it answers, e.g. to end
  // itself by a signal.
  void act_first(const std::string& commands) const { std::ofstream(folder_ / "first.sh") << commands << "\n"; }

  // Every later run notes its process id and then never answers.
  void never_answer() const { act_first("echo $$ >> \"$dir/waiting.txt\"; exec sleep 600"); }

  // The process ids of the runs that never answer, as far as they have started.
  std::vector<pid_t> waiting() const {
    std::ifstream in(folder_ / "waiting.txt");
    std::vector<pid_t> pids;
    for (pid_t pid; in >> pid;) pids.push_back(pid);
    return pids;
  }

  // The arguments of the last run after the program name; none when it did not run.
  std::optional<std::vector<std::string>> last_arguments() const {
    std::ifstream in(folder_ / "args.txt");
    if (!in) return std::nullopt;
    std::vector<std::string> args;
    for (std::string line; std::getline(in, line);) args.push_back(line);
    return args;
  }

 private:
  std::filesystem::path folder_;
};

}  // namespace vrl::testing
