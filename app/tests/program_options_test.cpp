// The desktop program's command line: the options it takes, --help, and
// what it refuses, read alone and through the built program.
#include "app/program_options.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <chrono>

#include "app/tests/running_program.h"
#include "app/update/update_channel_settings.h"
#include "platform/test_support/test_support.h"

namespace vrl::app {
namespace {

using vrl::testing::TempDir;

// Covers the command line at two levels: read_program_options called directly on argument lists,
// and the built program started with arguments and judged by its exit status and output. The
// direct tests pass their arguments through this helper, which puts a program name in front
// because the reader is given the line as a program receives it. The process tests let the program
// end by itself before they read its streams.
std::vector<std::string> line_of(std::vector<std::string> arguments) {
  arguments.insert(arguments.begin(), "veyra_relief_lab_next");
  return arguments;
}

TEST(ProgramOptions, ReadsEveryOptionItTakes) {
  // The values of the last three switches are not checked below; here they only have to be
  // accepted among the others.
  auto options = read_program_options(
      line_of({"--no-window", "--port", "0", "--neoforge-maven", "https://maven.test:8443", "--neoforge-authorities",
               "/etc/ca.pem", "--neoforge-installer-deadline", "90", "--update-session", "4242-1", "--update-version",
               "1.0.0", "--update-confirmation", "/tmp/confirmed"}));
  // The message is streamed only when the check fails, so error() is not touched on a line that
  // was read successfully.
  ASSERT_TRUE(options) << options.error().message;
  EXPECT_FALSE(options->help);
  EXPECT_TRUE(options->no_window);
  // Zero is a value in its own right and must not be taken for a missing port, which gives
  // kPreferredPort as checked below.
  EXPECT_EQ(options->preferred_port, 0);
  EXPECT_EQ(options->neoforge.maven_base, "https://maven.test:8443");
  EXPECT_EQ(options->neoforge.trusted_authorities_file, "/etc/ca.pem");
  // This option counts in seconds, while the two options ending in -ms count in milliseconds: 90
  // here is a minute and a half, 300 there is under a third of a second.
  EXPECT_EQ(options->neoforge.installer_deadline, std::chrono::seconds(90));

  auto defaults = read_program_options(line_of({}));
  ASSERT_TRUE(defaults);
  EXPECT_FALSE(defaults->no_window);
  EXPECT_EQ(defaults->preferred_port, kPreferredPort);
  EXPECT_EQ(defaults->neoforge.maven_base, pregen::kDefaultNeoforgeMaven);
  const update::UpdateChannel built_in = update::built_in_update_channel();
  EXPECT_EQ(defaults->update_channel.host, built_in.host);
  EXPECT_EQ(defaults->update_channel.public_key, built_in.public_key);
  EXPECT_EQ(defaults->update_channel.trusted_authorities_file, built_in.trusted_authorities_file);
  EXPECT_EQ(defaults->attached_waits.relay_timeout, attached::kRelayTimeout);
  EXPECT_EQ(defaults->attached_waits.io_deadline, attached::kControlIoDeadline);

  // The update channel's settings and attached control's waits, each in
  // place of the build's; an empty host is no channel.
  auto channel = read_program_options(
      line_of({"--update-host", "127.0.0.1:8443", "--update-public-key", "RWQkey", "--update-authorities",
               "/tmp/ca.pem", "--relay-timeout-ms", "300", "--control-io-deadline-ms", "10000"}));
  ASSERT_TRUE(channel) << channel.error().message;
  EXPECT_EQ(channel->update_channel.host, "127.0.0.1:8443");
  EXPECT_EQ(channel->update_channel.public_key, "RWQkey");
  EXPECT_EQ(channel->update_channel.trusted_authorities_file, "/tmp/ca.pem");
  EXPECT_EQ(channel->attached_waits.relay_timeout, std::chrono::milliseconds(300));
  // 10000 is the top of the accepted range, so this also checks that the limit itself is allowed.
  EXPECT_EQ(channel->attached_waits.io_deadline, std::chrono::milliseconds(10000));
  auto none = read_program_options(line_of({"--update-host", ""}));
  ASSERT_TRUE(none);
  EXPECT_EQ(none->update_channel.host, "");

  for (const char* help : {"--help", "-h"}) {
    // Asking for help is a successful read with a flag set, not a refusal, and it may follow other
    // options.
    auto asked = read_program_options(line_of({"--no-window", help}));
    ASSERT_TRUE(asked) << help;
    EXPECT_TRUE(asked->help) << help;
  }
  // An update switch left without its value is an ordinary start.
  EXPECT_TRUE(read_program_options(line_of({"--update-session", "4242-1", "--update-confirmation"})));
}

// Exit status 2 marks an argument that is not recognised, 1 a known option with a bad value. An
// unknown option is refused even when --help follows it, a value joined with '=' makes the whole
// text unknown, and a missing port value is reported as ''. The numbers tried lie just outside
// their ranges, such as 30001 against a limit of 30000.
TEST(ProgramOptions, RefusesWhatItDoesNotTake) {
  struct Case {
    std::vector<std::string> arguments;
    std::string message;
    int exit_status;
  };
  const Case cases[] = {
      {{"--bogus"}, "unknown option '--bogus' (--help lists the options)", 2},
      {{"--no-window", "-x", "--help"}, "unknown option '-x' (--help lists the options)", 2},
      {{"--port=8080"}, "unknown option '--port=8080' (--help lists the options)", 2},
      {{"page.html"}, "unexpected argument 'page.html' (--help lists the options)", 2},
      {{"--port", "http"}, "--port needs a port number from 0 to 65535, got 'http'", 1},
      {{"--port"}, "--port needs a port number from 0 to 65535, got ''", 1},
      {{"--neoforge-maven", "http://maven.test"},
       "--neoforge-maven needs an https:// address, got 'http://maven.test'",
       1},
      {{"--neoforge-installer-deadline", "0"},
       "--neoforge-installer-deadline needs a whole number from 1 to 86400, got '0'",
       1},
      {{"--relay-timeout-ms", "30001"}, "--relay-timeout-ms needs a whole number from 1 to 30000, got '30001'", 1},
      {{"--control-io-deadline-ms", "0"}, "--control-io-deadline-ms needs a whole number from 1 to 10000, got '0'", 1},
  };
  for (const Case& c : cases) {
    auto options = read_program_options(line_of(c.arguments));
    // Stops here if the line was accepted, since there is then no error to read.
    ASSERT_FALSE(options) << c.message;
    EXPECT_EQ(options.error().message, c.message);
    EXPECT_EQ(options.error().exit_status, c.exit_status) << c.message;
  }
}

TEST(ProgramOptions, TheUsageNamesEveryOption) {
  const std::string usage = program_usage();
  for (const char* option :
       {"--no-window", "--port N", "--neoforge-maven ADDRESS", "--neoforge-authorities FILE",
        "--neoforge-installer-deadline SECONDS", "--update-host HOST[:PORT]", "--update-public-key KEY",
        "--update-authorities FILE", "--relay-timeout-ms N", "--control-io-deadline-ms N", "--update-session",
        "--update-version", "--update-confirmation", "-h, --help"}) {
    EXPECT_NE(usage.find(option), std::string::npos) << option;
  }
  // The defaults are spelled out rather than built from the constants, so changing one means
  // changing its text here too. The closing bracket after 1800 keeps a longer number such as 18000
  // from matching.
  EXPECT_NE(usage.find("default 47615"), std::string::npos);
  EXPECT_NE(usage.find("(default https://maven.neoforged.net)"), std::string::npos);
  EXPECT_NE(usage.find("default 1800)"), std::string::npos);
}

// The program's exit, waited for: it ends by itself.
int exit_status_of(testing::RunningProgram& program) {
  // Signal 0 delivers nothing, so this only waits for the program to end.
  const int status = program.stop_with(0);
  EXPECT_TRUE(WIFEXITED(status)) << status;
  // A program that never ended gives a wait status of -1, which does not count as a normal exit
  // either, so both failures return -1 and match no expected status.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(ProgramCommandLine, HelpPrintsTheUsageAndStartsNothing) {
  TempDir home;
  testing::RunningProgram program(home.path(), {"--help"});
  EXPECT_EQ(exit_status_of(program), 0);
  // Read after the exit, so the stream has an end to reach; until then the pipe has to hold the
  // whole usage text.
  EXPECT_EQ(program.rest_of_stdout(), program_usage());
  EXPECT_EQ(program.stderr_text(), "");
  // The program's config directory is set to .config under this home, so a folder here would show
  // that start-up had gone further than printing.
  EXPECT_FALSE(std::filesystem::exists(home.path() / ".config" / "veyra.relief-lab"));
}

TEST(ProgramCommandLine, AnUnknownOptionIsRefusedByName) {
  TempDir home;
  // --no-window is put in front by RunningProgram, and --port 0 is valid, so only the last
  // argument can cause the refusal.
  testing::RunningProgram program(home.path(), {"--port", "0", "--windowless"});
  EXPECT_EQ(exit_status_of(program), 2);
  EXPECT_EQ(program.rest_of_stdout(), "");
  EXPECT_EQ(program.stderr_text(), "unknown option '--windowless' (--help lists the options)\n");
}

}  // namespace
}  // namespace vrl::app
