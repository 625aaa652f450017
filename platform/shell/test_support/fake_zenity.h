#pragma once
// A stand-in for zenity for tests: a script named zenity in a folder of its
// own (put first on PATH), which writes its arguments one per line to
// args.txt and answers with the standard output, standard error and exit
// code it is told to. The folder is found through FAKE_ZENITY_DIR.
#include <sys/stat.h>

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
                             "cat \"$dir/stdout.txt\"\n"
                             "cat \"$dir/stderr.txt\" >&2\n"
                             "exit \"$(cat \"$dir/exit.txt\")\"\n";
    ::chmod(script.c_str(), 0755);
    answer("", "", 0);
  }

  const std::filesystem::path& folder() const { return folder_; }
  std::string env_path() const { return "PATH=" + folder_.string() + ":/usr/bin:/bin"; }
  std::string env_dir() const { return "FAKE_ZENITY_DIR=" + folder_.string(); }

  // What the next run prints and how it exits; forgets the last arguments.
  void answer(const std::string& out, const std::string& err, int exit_code) const {
    std::ofstream(folder_ / "stdout.txt", std::ios::binary) << out;
    std::ofstream(folder_ / "stderr.txt", std::ios::binary) << err;
    std::ofstream(folder_ / "exit.txt") << exit_code;
    std::filesystem::remove(folder_ / "args.txt");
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
