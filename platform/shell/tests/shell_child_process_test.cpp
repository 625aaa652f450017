// Child programs from an argument vector: what they print and how they end.
#include "platform/shell/child_process.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace vrl::shell {
namespace {

TEST(ChildProcess, CapturesBothStreamsAndTheExit) {
  struct Case {
    std::vector<std::string> argv;
    std::optional<int> exit_code;
    std::string out;
    std::string err;
  } cases[] = {
      // Arguments reach the program as they are: no shell reads them.
      {{"/bin/sh", "-c", "printf '%s' \"$0\"; printf 'e' >&2; exit 3", "a b; $(x) 'q'"}, 3, "a b; $(x) 'q'", "e"},
      {{"sh", "-c", "read line; echo \"[$line]\""}, 0, "[]\n", ""},  // standard input is empty
      {{"sh", "-c", "kill -TERM $$"}, std::nullopt, "", ""},
      {{"sh", "-c", "head -c 3000000 /dev/zero; head -c 5 /dev/zero >&2"}, 0, std::string(kMaxCapturedBytes, '\0'),
       std::string(5, '\0')},
  };
  for (const auto& c : cases) {
    auto ran = run_child_process(c.argv);
    ASSERT_TRUE(ran.has_value()) << ran.error();
    EXPECT_EQ(ran->exit_code, c.exit_code) << c.argv.back();
    EXPECT_EQ(ran->out, c.out) << c.argv.back();
    EXPECT_EQ(ran->err, c.err) << c.argv.back();
  }
}

TEST(ChildProcess, AMissingProgramIsTheSystemsText) {
  auto ran = run_child_process({"vrl-no-such-program-here"});
  ASSERT_FALSE(ran.has_value());
  EXPECT_EQ(ran.error(), "No such file or directory");
}

}  // namespace
}  // namespace vrl::shell
