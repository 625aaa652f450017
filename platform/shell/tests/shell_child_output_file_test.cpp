// A long-lived child whose two output streams go straight into one file,
// which it keeps writing after the object that started it is gone.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/shell/child_process.h"
#include "platform/test_support/hang_guard.h"
#include "platform/test_support/test_support.h"

namespace vrl::shell {
namespace {

namespace fs = std::filesystem;
using vrl::testing::read_file;

TEST(ChildOutputFile, BothStreamsInOrderAndNothingDelivered) {
  vrl::testing::TempDir dir;
  const fs::path log = dir.path() / "out.log";
  const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  bool delivered = false;
  RunningChildOptions options;
  options.output_file = fd;
  options.on_line = [&](ChildStream, std::string_view) { delivered = true; };
  auto child = RunningChild::start({"/bin/sh", "-c", "echo one; echo two >&2; echo three"}, std::move(options));
  ::close(fd);
  ASSERT_TRUE(child) << child.error();
  EXPECT_EQ((*child)->wait().exit_code, 0);
  EXPECT_EQ(read_file(log), "one\ntwo\nthree\n");
  EXPECT_FALSE(delivered);
  EXPECT_EQ((*child)->tail(ChildStream::out), "");
}

// With a session of its own the child keeps its file after the object ends:
// the line it writes once its input closes still lands there.
TEST(ChildOutputFile, OutlivesTheObject) {
  vrl::testing::TempDir dir;
  const fs::path log = dir.path() / "out.log";
  const fs::path done = dir.path() / "done";
  const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  RunningChildOptions options;
  options.output_file = fd;
  options.input_pipe = true;
  options.own_session = true;
  {
    auto child = RunningChild::start({"/bin/sh", "-c", "cat >/dev/null; echo after; touch \"$0\"", done.string()},
                                     std::move(options));
    ::close(fd);
    ASSERT_TRUE(child) << child.error();
  }
  // The object closed its input; the child is not ours to reap any more.
  ASSERT_TRUE(vrl::testing::wait_until("the child's last line", [&] { return fs::exists(done); }));
  EXPECT_EQ(read_file(log), "after\n");
}

}  // namespace
}  // namespace vrl::shell
