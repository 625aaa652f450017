// Child programs from an argument vector: what they print and how they end.
#include "platform/shell/child_process.h"

#include <signal.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/test_support/hang_guard.h"
#include "platform/test_support/test_support.h"

namespace vrl::shell {
namespace {

TEST(ChildProcess, CapturesBothStreamsAndTheExit) {
  struct Case {
    std::vector<std::string> argv;
    std::optional<int> exit_code;
    std::optional<int> end_signal;
    std::string out;
    std::string err;
  } cases[] = {
      // Arguments reach the program as they are: no shell reads them.
      {{"/bin/sh", "-c", "printf '%s' \"$0\"; printf 'e' >&2; exit 3", "a b; $(x) 'q'"}, 3, {}, "a b; $(x) 'q'", "e"},
      {{"sh", "-c", "read line; echo \"[$line]\""}, 0, {}, "[]\n", ""},  // standard input is empty
      {{"sh", "-c", "echo half; kill -TERM $$"}, std::nullopt, SIGTERM, "half\n", ""},
      {{"sh", "-c", "head -c 3000000 /dev/zero; head -c 5 /dev/zero >&2"},
       0,
       {},
       std::string(kMaxCapturedBytes, '\0'),
       std::string(5, '\0')},
  };
  for (const auto& c : cases) {
    auto ran = run_child_process(c.argv);
    ASSERT_TRUE(ran.has_value()) << ran.error();
    EXPECT_EQ(ran->exit_code, c.exit_code) << c.argv.back();
    EXPECT_EQ(ran->end_signal, c.end_signal) << c.argv.back();
    EXPECT_EQ(ran->out, c.out) << c.argv.back();
    EXPECT_EQ(ran->err, c.err) << c.argv.back();
  }
}

TEST(ChildProcess, AMissingProgramIsTheSystemsText) {
  auto ran = run_child_process({"vrl-no-such-program-here"});
  ASSERT_FALSE(ran.has_value());
  EXPECT_EQ(ran.error(), "No such file or directory");
}

// A dialog program may leave a descendant behind that keeps its output open:
// the wait ends with the program itself, and the rest of its process group
// is killed (the descendant never gets to write its marker).
TEST(ChildProcess, ALingeringDescendantHoldsNothingUp) {
  vrl::testing::TempDir dir;
  const std::filesystem::path marker = dir.path() / "descendant-finished";
  const std::filesystem::path descendant = dir.path() / "descendant";
  auto ran = run_child_process({"sh", "-c",
                                "(sleep 600; echo finished > \"$0\") & echo $! > \"$1\"; printf '/chosen\\n'; "
                                "echo warn >&2",
                                marker.string(), descendant.string()});
  ASSERT_TRUE(ran.has_value()) << ran.error();
  EXPECT_EQ(ran->exit_code, 0);
  EXPECT_EQ(ran->out, "/chosen\n");
  EXPECT_EQ(ran->err, "warn\n");
  const std::string pid = vrl::testing::read_file(descendant);
  ASSERT_FALSE(pid.empty());
  // Gone, or a zombie that nobody of ours reaps.
  const auto gone = [&] {
    std::ifstream stat("/proc/" + std::to_string(std::stoi(pid)) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), {});
    const auto state = text.find(") ");
    return text.empty() || (state != std::string::npos && text[state + 2] == 'Z');
  };
  EXPECT_TRUE(vrl::testing::wait_until("the descendant to be gone", gone));
  EXPECT_FALSE(std::filesystem::exists(marker));
}

// Another thread ends a child that would never end by making `stop` readable.
TEST(ChildProcess, AReadableStopKillsTheChild) {
  vrl::testing::TempDir dir;
  const std::filesystem::path started = dir.path() / "started";
  const int stop = ::eventfd(0, EFD_CLOEXEC);
  ASSERT_GE(stop, 0);
  std::atomic<bool> returned = false;
  std::thread stopper([&] {
    EXPECT_TRUE(vrl::testing::wait_until("the child to start (or the call to return)",
                                         [&] { return std::filesystem::exists(started) || returned; }));
    const std::uint64_t one = 1;
    EXPECT_EQ(::write(stop, &one, sizeof one), static_cast<ssize_t>(sizeof one));
  });
  auto ran = run_child_process({"sh", "-c", "echo up; : > \"$0\"; exec sleep 600", started.string()}, stop);
  returned = true;
  stopper.join();
  ::close(stop);
  ASSERT_TRUE(ran.has_value()) << ran.error();
  EXPECT_EQ(ran->exit_code, std::nullopt);
  EXPECT_EQ(ran->end_signal, SIGKILL);
  EXPECT_EQ(ran->out, "up\n");
}

}  // namespace
}  // namespace vrl::shell
