// Starts the desktop program without a window in a private home and talks to
// it over its loopback bridge, as the page does.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <httplib.h>

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <regex>
#include <set>
#include <thread>

#include "app/tests/rejection.h"
#include "app/tests/running_program.h"
#include "platform/test_support/hang_guard.h"
#include "platform/test_support/test_support.h"

namespace vrl::app {
namespace {

namespace fs = std::filesystem;
using testing::Address;
using testing::failed;
using testing::post;
using testing::read_address;
using testing::rejection_of;
using testing::RunningProgram;
using vrl::testing::read_file;
using vrl::testing::TempDir;
using vrl::testing::wait_until;

// Gives the names directly inside the folder, without their contents. A folder that does not exist
// gives an empty set, and the set's ordering makes two listings comparable whatever order the
// directory returns.
std::set<std::string> listing(const fs::path& folder) {
  std::set<std::string> names;
  if (fs::exists(folder)) {
    for (const auto& e : fs::directory_iterator(folder)) names.insert(e.path().filename().string());
  }
  return names;
}

// Differs from the second document only in its seed, so a save that slips through shows up in the
// file's bytes.
constexpr const char* kFirstDocument =
    R"({"document":{"schema":"veyra-vrl-settings","version":1,"settings":{"map":{"seed":"1"}}}})";
constexpr const char* kSecondDocument =
    R"({"document":{"schema":"veyra-vrl-settings","version":1,"settings":{"map":{"seed":"2"}}}})";

// One document is saved first, and its bytes and folder listing become the baseline. Each refused
// or rejected save is then compared with it, and a final load shows the first seed still in place.
TEST(Program, ServesCommandsAndRefusedRequestsChangeNothing) {
  TempDir home;
  RunningProgram program(home.path());
  Address a = read_address(program);
  ASSERT_GT(a.port, 0);
  const fs::path folder = home.path() / ".config" / "veyra.relief-lab";
  const fs::path settings = folder / "vrl-settings.json";
  const httplib::Headers with_token{{"X-VRL-Token", a.token}};

  auto client = testing::bridge_client(a.port);
  // The page itself is served without a token.
  auto page = client.Get("/");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  EXPECT_NE(page->body.find("<html"), std::string::npos);

  auto missing = post(a, "load_vrl_settings", "{}", with_token);
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->status, 200);
  // The whole body is compared as text, so the order of the keys counts as well as their values.
  EXPECT_EQ(missing->body,
            R"({"status":"missing","document":null,"path":")" + settings.string() + R"(","diagnosticPath":null})");

  auto saved = post(a, "save_vrl_settings", kFirstDocument, with_token);
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->status, 200);
  EXPECT_EQ(saved->get_header_value("Content-Type"), "application/json");
  EXPECT_EQ(saved->body, R"({"path":")" + settings.string() + R"(","backupPath":null})");
  // Taken after the one accepted save and before the refusals, because the checks below compare
  // against this state.
  const std::string saved_bytes = read_file(settings);
  const auto saved_listing = listing(folder);

  const std::string port = std::to_string(a.port);
  struct Refused {
    const char* what;
    httplib::Headers headers;
    int status;
  } refused[] = {
      {"no token", {}, 401},
      {"wrong token", {{"X-VRL-Token", std::string(64, '0')}}, 401},
      {"foreign origin", {{"X-VRL-Token", a.token}, {"Origin", "http://evil.example"}}, 403},
      {"foreign host", {{"X-VRL-Token", a.token}, {"Host", "evil.example:" + port}}, 403},
  };
  // Each case sends the other document, so a write would change the bytes, and the listing would
  // also reveal a stray temporary or backup file. In the foreign host case the token and port are
  // right and no Origin is sent, so the host name alone brings the 403.
  for (const auto& r : refused) {
    auto res = post(a, "save_vrl_settings", kSecondDocument, r.headers);
    ASSERT_TRUE(res) << r.what;
    EXPECT_EQ(res->status, r.status) << r.what;
    EXPECT_EQ(read_file(settings), saved_bytes) << r.what;
    EXPECT_EQ(listing(folder), saved_listing) << r.what;
  }

  // A bad argument is the command's own rejection, and also changes nothing.
  auto no_document = post(a, "save_vrl_settings", "{}", with_token);
  ASSERT_TRUE(no_document);
  EXPECT_EQ(no_document->status, 422);
  EXPECT_EQ(rejection_of(no_document->body), failed("invalid args `document` for command `save_vrl_settings`: "
                                                    "command save_vrl_settings missing required key document"));
  EXPECT_EQ(read_file(settings), saved_bytes);

  // The trailing space is part of the name: commands are matched exactly, and the message shows
  // two spaces before "not found".
  auto unknown = post(a, "load_vrl_settings ", "{}", with_token);
  ASSERT_TRUE(unknown);
  EXPECT_EQ(unknown->status, 422);
  EXPECT_EQ(rejection_of(unknown->body), failed("Command load_vrl_settings  not found"));
  // An escaped NUL does not cut the name short.
  auto cut_short = post(a, "load_vrl_settings%00", "{}", with_token);
  ASSERT_TRUE(cut_short);
  EXPECT_EQ(cut_short->status, 422);
  // The name is reported with %00 still escaped.
  EXPECT_EQ(rejection_of(cut_short->body), failed("Command load_vrl_settings%00 not found"));

  auto loaded = post(a, "load_vrl_settings", "{}", with_token);
  ASSERT_TRUE(loaded);
  // Only a part of the body is searched for, as other fields may surround it. The document comes
  // back with its keys in alphabetical order, settings before version, although it was sent with
  // version first.
  EXPECT_NE(
      loaded->body.find(
          R"("status":"loaded","document":{"schema":"veyra-vrl-settings","settings":{"map":{"seed":"1"}},"version":1})"),
      std::string::npos)
      << loaded->body;

  // The event stream takes its token from the query string and not from the header.
  EXPECT_EQ(client.Get(("/events?token=" + std::string(64, '0')).c_str())->status, 401);

  int status = program.stop_with(SIGTERM);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // Holds when the first newline is also the last byte. It holds for empty text too, where find
  // gives npos and size() - 1 wraps around to the same value.
  EXPECT_EQ(program.rest_of_stdout().find('\n'), program.rest_of_stdout().size() - 1) << "one line only";
  // The token must not leak into the error output.
  EXPECT_EQ(program.stderr_text().find(a.token), std::string::npos);
}

// Each signal gets a fresh home and a fresh program, so the second round does not depend on how
// the first one ended.
TEST(Program, EndsCleanlyOnSigintAndSigterm) {
  for (int signal : {SIGINT, SIGTERM}) {
    TempDir home;
    // Any free port: the preferred one is taken again at once by the other program tests running beside.
    RunningProgram program(home.path(), {"--port", "0"});
    Address a = read_address(program);
    ASSERT_GT(a.port, 0);
    // An open event stream does not hold the exit up.
    std::atomic<bool> open{false};
    // Get blocks for as long as the stream lasts, so it needs its own thread. The response handler
    // stores whether the status was 200 and returns the same value, which cancels the request on
    // any other status; the receiver returns true to keep reading.
    std::thread stream([&] {
      testing::bridge_client(a.port).Get(
          ("/events?token=" + a.token).c_str(),
          [&](const httplib::Response& response) { return open = response.status == 200; },
          [](const char*, std::size_t) { return true; });
    });
    // The signal must come after the stream is open, or the exit would prove nothing about open
    // streams. This is EXPECT because an ASSERT would return past a joinable thread, whose
    // destructor ends the test process.
    EXPECT_TRUE(wait_until("the event stream to open", [&] { return open.load(); }));
    int status = program.stop_with(signal);
    // Joined only after the stop, since it is the program's exit that ends the stream.
    stream.join();
    ASSERT_TRUE(WIFEXITED(status)) << "signal " << signal << " status " << status;
    EXPECT_EQ(WEXITSTATUS(status), 0) << "signal " << signal;
    // A refused connection is told at once.
    EXPECT_FALSE(testing::bridge_client(a.port).Get("/")) << "nothing listens after the exit";
  }
}

TEST(Program, ItsThreadsCarryNames) {
  TempDir home;
  RunningProgram program(home.path());
  ASSERT_GT(read_address(program).port, 0);
  // Threads name themselves once they run, which may be after the address is out.
  std::set<std::string> names;
  // Runs again on each try, so the names are cleared first and the failure message shows the last
  // try alone. Linux lists each thread as a folder under task, and its comm file ends in a newline
  // that is cut off here. The kernel keeps at most 15 characters of a name, which
  // "vrl-http-listen" fills exactly.
  const auto named = [&] {
    names.clear();
    for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(program.pid()) + "/task")) {
      std::string name = read_file(task.path() / "comm");
      names.insert(name.substr(0, name.find('\n')));
    }
    return names.contains("vrl-signals") && names.contains("vrl-http-listen") && names.contains("vrl-http-0");
  };
  EXPECT_TRUE(wait_until("threads named vrl-signals, vrl-http-listen and vrl-http-0", named))
      << "named: " << ::testing::PrintToString(names);
}

// The first program stays up throughout, and the folder is recorded before the second one starts.
// A last save shows that the first still works.
TEST(Program, ASecondProgramOnTheSameSettingsFolderEndsWithoutTouchingIt) {
  TempDir home;
  RunningProgram first(home.path());
  Address a = read_address(first);
  ASSERT_GT(a.port, 0);
  auto saved = post(a, "save_vrl_settings", kFirstDocument, {{"X-VRL-Token", a.token}});
  ASSERT_TRUE(saved && saved->status == 200);
  const fs::path folder = home.path() / ".config" / "veyra.relief-lab";
  const auto files_before = listing(folder);
  const std::string settings_before = read_file(folder / "vrl-settings.json");

  // Port 0 rules out a clash over the port, so the shared settings folder is the reason left for
  // ending.
  RunningProgram second(home.path(), {"--port", "0"});
  EXPECT_EQ(second.first_line(), "") << "the second program prints no address";
  const int status = second.stop_with(0);  // signal 0: only waits for its exit
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_EQ(second.stderr_text(), "VRL: another VEYRA Relief Lab is running with the settings folder " +
                                      folder.string() + "; this one ends.\n");
  // The names and the settings bytes are compared separately, as a listing alone would miss a
  // rewritten file.
  EXPECT_EQ(listing(folder), files_before);
  EXPECT_EQ(read_file(folder / "vrl-settings.json"), settings_before);

  // The first one goes on as before.
  auto again = post(a, "save_vrl_settings", kSecondDocument, {{"X-VRL-Token", a.token}});
  ASSERT_TRUE(again);
  EXPECT_EQ(again->status, 200);
}

// The first home is started twice to show that the copy happens once. A second home then holds a
// legacy file that cannot be copied.
TEST(Program, CarriesLegacyStateForwardOnceAndStartsDespiteAFailedMigration) {
  TempDir home;
  const fs::path config = home.path() / ".config";
  fs::create_directories(config / "veyra.relief-lab-next" / "imported-sources");
  // The stream is a temporary, so it is flushed and closed at the end of this statement, before
  // the program looks for the file.
  std::ofstream(config / "veyra.relief-lab-next" / "imported-sources" / "pack.zip") << "zip";
  {
    // The block ends this program before the next one starts on the same home; two at once would
    // make the later one quit.
    RunningProgram first(home.path());
    ASSERT_GT(read_address(first).port, 0);
    EXPECT_EQ(first.stop_with(SIGTERM), 0);
    EXPECT_EQ(first.stderr_text(), "");
  }
  const fs::path copied = config / "veyra.relief-lab" / "imported-sources" / "pack.zip";
  ASSERT_EQ(read_file(copied), "zip");
  // Removing the copy while the legacy original stays in place sets up the case where a repeated
  // migration would bring it back.
  fs::remove(copied);
  {
    RunningProgram second(home.path());
    ASSERT_GT(read_address(second).port, 0);
    EXPECT_EQ(second.stop_with(SIGTERM), 0);
  }
  EXPECT_FALSE(fs::exists(copied)) << "a deleted file does not come back";

  // A migration that fails leaves one line on standard error; the program runs. The legacy file
  // is over the copy's limit (sparse, so it costs no disk).
  TempDir other;
  const fs::path other_config = other.path() / ".config";
  fs::create_directories(other_config / "veyra.relief-lab-next");
  std::ofstream(other_config / "veyra.relief-lab-next" / "vrl-settings.json") << "{}";
  // Stretches the two byte file to 5 * 2^30 = 5368709120 bytes. The wide type is needed because
  // that value does not fit in a 32-bit int.
  fs::resize_file(other_config / "veyra.relief-lab-next" / "vrl-settings.json", std::uintmax_t{5} << 30);
  RunningProgram third(other.path());
  Address a = read_address(third);
  // The printed port shows that the program came up in spite of the failure.
  ASSERT_GT(a.port, 0);
  EXPECT_EQ(third.stop_with(SIGTERM), 0);
  std::string err = third.stderr_text();
  // Only the start of the line is fixed here; the rest may vary.
  EXPECT_TRUE(err.starts_with("VRL legacy state migration skipped after an error: Could not migrate legacy VRL state "))
      << err;
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1);
}

}  // namespace
}  // namespace vrl::app
