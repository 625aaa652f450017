/*
 * Runs a durable write in a forked child, so the lowered file-size limit and changed signal
 * handling never touch the test's own process. The child reports twice: the failure's text through
 * a pipe, and an exit status of 0 when the write was refused. The parent collects both before it
 * looks at the folder.
 */
#include "platform/shell/shutdown_signals.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

#include "platform/shell/durable_write.h"
#include "platform/test_support/test_support.h"

namespace vrl::shell {
namespace {

namespace fs = std::filesystem;

// In a child under a 4 KiB file-size limit, a 64 KiB durable write: the
// process lives, the write fails with the system's text and leaves nothing.
TEST(ShutdownSignals, AWritePastTheFileSizeLimitFailsInsteadOfEndingTheProgram) {
  vrl::testing::TempDir dir;
  const fs::path target = dir.path() / "big.json";
  int report[2];
  ASSERT_EQ(::pipe(report), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(report[0]);
    // SIGXFSZ by default ends a process that writes past its limit, so this has to come before the
    // write.
    route_shutdown_signals();
    const rlimit limit{4096, 4096};
    // Status 3 keeps a failed setup apart from 1, a write that went through.
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(3);
    auto written = replace_via_temporary(target, std::string(64 << 10, 'x'), fs::path(target.native() + ".tmp"));
    const std::string text = written ? "written" : written.error().cause;
    [[maybe_unused]] auto sent = ::write(report[1], text.data(), text.size());
    ::_exit(written ? 1 : 0);
  }
  ::close(report[1]);
  std::string text;
  char buffer[256];
  // Reading gives 0 only once no write end is open, which is why the parent closes its own first.
  for (ssize_t got; (got = ::read(report[0], buffer, sizeof buffer)) != 0;) {
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) break;
    text.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(report[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(text, std::strerror(EFBIG));
  EXPECT_FALSE(fs::exists(target));
  EXPECT_TRUE(fs::is_empty(dir.path()));
}

}  // namespace
}  // namespace vrl::shell
