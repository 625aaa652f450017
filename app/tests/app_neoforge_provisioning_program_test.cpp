// NeoForge provisioning through the running program, against a loopback
// HTTPS repository of our own authority that serves the fake installer and
// its checksums. Which checksum a version gets, or what goes wrong, is read
// from its text.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/tests/command_call.h"
#include "app/tests/running_program.h"
#include "platform/digest.h"
#include "platform/json_io.h"
#include "platform/test_support/loopback_https_server.h"
#include "platform/test_support/test_support.h"

namespace vrl::app {
namespace {

namespace fs = std::filesystem;
using testing::Address;
using testing::call_command;
using testing::CommandReply;
using testing::read_address;
using testing::RunningProgram;
using vrl::testing::LoopbackHttpsServer;
using vrl::testing::TempDir;

// Both oversized answers are built from this size, 64 MiB or 67,108,864 bytes: "toolong" announces
// one byte more, and "chunked" streams past it unannounced. It has to stay in step with the limit
// the program applies, or those two cases stop testing it.
constexpr std::size_t kInstallerCap = std::size_t{64} << 20;
// The route pattern in Repository spells out this same path, so the two must change together. The
// tests use this one to build the addresses expected inside error messages.
constexpr char kReleases[] = "/releases/net/neoforged/neoforge/";

// Versions: "404" is not held; "badsum" publishes a wrong SHA-256; "nosum"
// no checksum; "sha1only" only a SHA-1; "toolong" announces a body over the
// cap; "chunked" sends one without announcing it. Every other version gets
// the fake installer and its SHA-256.
class Repository {
 public:
  // The jar is read once, and both checksums are computed from this same string, so a published
  // checksum matches the served bytes unless the version asks for a wrong one.
  Repository() : installer_(vrl::testing::read_file(VRL_FAKE_INSTALLER_JAR)) {
    // The first group takes the version from the folder name, the second the checksum suffix. A
    // path ending in 21.1.77/neoforge-21.1.77-installer.jar.sha256 gives "21.1.77" and ".sha256";
    // for the jar itself the second group is empty. The version inside the file name is not
    // compared with the folder's.
    server_.routes().Get(R"(/releases/net/neoforged/neoforge/([^/]+)/neoforge-[^/]+-installer\.jar(\.sha256|\.sha1)?)",
                         [this](const httplib::Request& request, httplib::Response& response) {
                           serve(request.matches[1], request.matches[2], response);
                         });
    // Started last, when the route is registered and the members it reads are initialised.
    server_.start();
  }
  std::string base_url() const { return server_.base_url(); }
  std::string authority_file() const { return server_.authority_file(); }
  int installer_requests() const { return installer_requests_; }

 private:
  void serve(const std::string& version, const std::string& suffix, httplib::Response& response) {
    // A plain substring test, so a word counts wherever it stands in the version. A new test
    // version must not contain one of these words by accident.
    auto has = [&](const char* word) { return version.find(word) != std::string::npos; };
    // Tested before the suffix, so the checksums of such a version are missing along with its jar,
    // and the request is not counted.
    if (has("404")) {
      response.status = 404;
      return;
    }
    if (suffix == ".sha256") {
      if (has("nosum") || has("sha1only")) {
        response.status = 404;
      } else {
        // The wrong checksum is still 64 hex digits, so it has to fail by comparison and not by
        // its form. The right one is followed by a file name and a newline, so the program must
        // pick the digest out of the line; the SHA-1 below is sent bare.
        response.set_content(
            has("badsum") ? std::string(64, 'a') : digest::sha256_hex(installer_) + "  installer.jar\n", "text/plain");
      }
      return;
    }
    if (suffix == ".sha1") {
      if (has("sha1only")) {
        response.set_content(digest::sha1_hex(installer_), "text/plain");
      } else {
        response.status = 404;
      }
      return;
    }
    // Only requests for the jar get this far. Oversized bodies count too, even when the client
    // gives up partway.
    ++installer_requests_;
    if (has("toolong")) {
      // The announced length alone is over the cap. The callback is asked again for what remains,
      // and sends at most 64 KiB each time.
      response.set_content_provider(kInstallerCap + 1, "application/java-archive",
                                    [](std::size_t, std::size_t length, httplib::DataSink& sink) {
                                      const std::string block(std::min<std::size_t>(length, 1 << 16), 'x');
                                      return sink.write(block.data(), block.size());
                                    });
      return;
    }
    if (has("chunked")) {
      response.set_chunked_content_provider("application/java-archive",
                                            [](std::size_t offset, httplib::DataSink& sink) {
                                              // The offset is what has been sent so far. Blocks of
                                              // 1 MiB go out until it exceeds 65 MiB, so a client
                                              // that never hangs up gets 66 MiB, more than the
                                              // cap, and the stream still ends.
                                              if (offset > kInstallerCap + (1 << 20)) {
                                                sink.done();
                                                return true;
                                              }
                                              const std::string block(1 << 20, 'x');
                                              return sink.write(block.data(), block.size());
                                            });
      return;
    }
    response.set_content(installer_, "application/java-archive");
  }

  LoopbackHttpsServer server_;
  std::string installer_;
  // Atomic because the server's threads raise it while the test's thread reads it.
  std::atomic<int> installer_requests_{0};
};

// A body that is not JSON becomes a default value, so the caller's comparison fails and shows it,
// instead of an empty result being dereferenced.
json::Json body_of(const CommandReply& reply) {
  auto parsed = json::parse(reply.body);
  return parsed ? *parsed : json::Json();
}

// The version goes in untouched, blanks included, so trimming and refusing are left to the
// program.
json::Json provision(const fs::path& server, const std::string& version, bool force = false,
                     const std::string& java = VRL_JAVA_EXECUTABLE) {
  return {{"serverRoot", server.string()},
          {"neoforgeVersion", version},
          {"javaExecutable", java},
          {"forceReinstall", force}};
}

// The authority file is what lets the program accept the loopback server's certificate.
// TrustsOnlyTheConfiguredAuthorities leaves that pair out.
std::vector<std::string> repository_args(const Repository& repository) {
  return {"--neoforge-maven", repository.base_url(), "--neoforge-authorities", repository.authority_file()};
}

TEST(NeoforgeProvisioningProgram, InstallsThenReusesThenReinstalls) {
  Repository repository;
  TempDir home;
  RunningProgram program(home.path(), repository_args(repository));
  const Address address = read_address(program);
  ASSERT_GT(address.port, 0);
  // None of these folders is made here; the command has to create the missing parents as well.
  const fs::path server = home.path() / "Packs" / "Alpha-pregen-servers" / "neoforge-21.1.77";
  const json::Json installed_reply = {{"serverRoot", server.string()},
                                      {"launchArgsFile", "libraries/net/neoforged/neoforge/21.1.77/unix_args.txt"},
                                      {"neoforgeVersion", "21.1.77"},
                                      {"reused", false}};

  // The blank and the tab around the version must be trimmed: the reply and the paths below carry
  // "21.1.77".
  const CommandReply first = call_command(address, "provision_neoforge_server", provision(server, " 21.1.77\t"));
  ASSERT_EQ(first.status, 200) << first.body;
  EXPECT_EQ(body_of(first), installed_reply);
  EXPECT_TRUE(fs::is_regular_file(server / "libraries/net/neoforged/neoforge/21.1.77/unix_args.txt"));
  // A successful install removes its installer; InstallerFailures shows when it stays.
  EXPECT_FALSE(fs::exists(server / "neoforge-21.1.77-installer.jar"));
  EXPECT_NE(vrl::testing::read_file(server / "server.properties").find("online-mode=false\n"), std::string::npos);
  EXPECT_EQ(repository.installer_requests(), 1);

  // With the file gone, the second call shows that reuse writes the properties again, while the
  // unchanged request count shows that nothing was downloaded.
  fs::remove(server / "server.properties");
  const CommandReply again = call_command(address, "provision_neoforge_server", provision(server, "21.1.77"));
  ASSERT_EQ(again.status, 200) << again.body;
  json::Json reused_reply = installed_reply;
  reused_reply["reused"] = true;
  EXPECT_EQ(body_of(again), reused_reply);
  EXPECT_EQ(repository.installer_requests(), 1);
  EXPECT_TRUE(fs::exists(server / "server.properties"));

  // The server is still complete here, so only the force flag explains the second download and
  // "reused" being false.
  const CommandReply forced = call_command(address, "provision_neoforge_server", provision(server, "21.1.77", true));
  ASSERT_EQ(forced.status, 200) << forced.body;
  EXPECT_EQ(body_of(forced), installed_reply);
  EXPECT_EQ(repository.installer_requests(), 2);

  // A server whose repository publishes only a SHA-1 installs too.
  const CommandReply sha1 =
      call_command(address, "provision_neoforge_server", provision(home.path() / "s1", "21.1.sha1only"));
  EXPECT_EQ(sha1.status, 200) << sha1.body;
}

TEST(NeoforgeProvisioningProgram, Failures) {
  Repository repository;
  TempDir home;
  RunningProgram program(home.path(), repository_args(repository));
  const Address address = read_address(program);
  ASSERT_GT(address.port, 0);
  const std::string url = repository.base_url() + kReleases;
  // An absolute path that exists but is no file, for the Java check.
  fs::create_directories(home.path() / "a-folder");

  struct Case {
    std::string version;
    std::string message;  // the whole message, or its start when `prefix_only`
    bool prefix_only = false;
    std::string server = "srv";  // under home; "relative" as given
    std::string java = VRL_JAVA_EXECUTABLE;
  };
  // Several early rows break more than one rule, and the message shows which is checked first:
  // "1+2" with a relative server and a bare "java" reports the version, and a good version with
  // the same two reports the server root. The blank version is trimmed to nothing, so its message
  // ends after the colon.
  const std::vector<Case> cases = {
      // The version rule comes before the server folder and the Java checks.
      {"1+2", "unsupported NeoForge version: 1+2", false, "relative", "java"},
      {"..", "unsupported NeoForge version: ..", false, "relative", "java"},
      {".", "unsupported NeoForge version: .", false},
      {"  ", "unsupported NeoForge version: ", false},
      {"21.1.77", "server root must be absolute", false, "relative", "java"},
      {"21.1.77", "Java executable must be an existing absolute file", false, "srv", "java"},
      {"21.1.77", "Java executable must be an existing absolute file", false, "srv",
       (home.path() / "a-folder").string()},
      // Nothing is created before the whole installer has arrived and matched.
      {"21.1.404", "NeoForge 21.1.404 is not available for download: ", true},
      {"21.1.badsum",
       "NeoForge installer download failed: the installer does not match its published SHA-256 checksum"},
      {"21.1.nosum", "NeoForge installer download failed: no checksum (.sha256 or .sha1) is published beside " + url +
                         "21.1.nosum/neoforge-21.1.nosum-installer.jar"},
      {"21.1.toolong", "NeoForge installer download failed: ", true},
      {"21.1.chunked", "NeoForge installer download failed: ", true},
  };
  for (const auto& c : cases) {
    const fs::path server = c.server == "relative" ? fs::path("relative") : home.path() / c.server;
    const CommandReply reply =
        call_command(address, "provision_neoforge_server", provision(server, c.version, false, c.java));
    EXPECT_EQ(reply.status, 422) << c.version;
    if (c.prefix_only) {
      EXPECT_TRUE(reply.body.starts_with(c.message)) << c.version << ": " << reply.body;
    } else {
      EXPECT_EQ(reply.body, c.message) << c.version;
    }
    // The rows share this folder, so it must be absent after each one; a leftover would also fail
    // the rows that follow.
    EXPECT_FALSE(fs::exists(home.path() / "srv")) << c.version;
  }
  // One request each for badsum, nosum, toolong and chunked. The 404 version is answered before
  // the count, and the rows above it fail before any download.
  EXPECT_EQ(repository.installer_requests(), 4);
}

TEST(NeoforgeProvisioningProgram, InstallerFailures) {
  Repository repository;
  TempDir home;
  RunningProgram program(home.path(), repository_args(repository));
  const Address address = read_address(program);
  ASSERT_GT(address.port, 0);
  // The hanging installer meets a program whose deadline is two seconds; the others the usual one.
  std::vector<std::string> short_deadline = repository_args(repository);
  short_deadline.insert(short_deadline.end(), {"--neoforge-installer-deadline", "2"});
  TempDir impatient_home;
  RunningProgram impatient(impatient_home.path(), short_deadline);
  const Address impatient_address = read_address(impatient);
  ASSERT_GT(impatient_address.port, 0);
  // Builds the expected tail from the given step up to step 12. steps(5) gives eight lines, 5 to
  // 12; steps(6) gives seven, and the " | " added after it stands for a blank last line, which
  // takes the eighth place.
  auto steps = [](int first) {
    std::string joined;
    for (int line = first; line <= 12; ++line) {
      joined += (joined.empty() ? "" : " | ") + std::string("installer step ") + std::to_string(line) + " failed";
    }
    return joined;
  };
  struct Case {
    std::string version;
    std::string message;
    bool installer_left;
  };
  const std::vector<Case> cases = {
      // The last 8 of twelve lines; standard error is left out.
      {"21.1.fails", "NeoForge installer failed: " + steps(5), true},
      {"21.1.fails-blankend", "NeoForge installer failed: " + steps(6) + " | ", true},
      // Exit 0 without the launch-arguments file; the properties are written by then.
      {"21.1.nowrite",
       "the NeoForge installer did not produce libraries/net/neoforged/neoforge/21.1.nowrite/unix_args.txt", false},
      // Ended at the deadline (two seconds here).
      {"21.1.hangs", "NeoForge installer failed: the installer was still running after 2 seconds and was ended", true},
  };
  for (const auto& c : cases) {
    // The server root is sent as an absolute path, so the impatient program also installs under
    // the first home, not its own.
    const fs::path server = home.path() / c.version;
    const CommandReply reply = call_command(c.version.ends_with("hangs") ? impatient_address : address,
                                            "provision_neoforge_server", provision(server, c.version));
    EXPECT_EQ(reply.status, 422) << c.version;
    EXPECT_EQ(reply.body, c.message) << c.version;
    EXPECT_EQ(fs::exists(server / ("neoforge-" + c.version + "-installer.jar")), c.installer_left) << c.version;
    // The properties are written only once the installer has exited with 0, which among these
    // cases is nowrite alone.
    EXPECT_EQ(fs::exists(server / "server.properties"), c.version == "21.1.nowrite") << c.version;
  }
}

// Without the repository's authority the download is refused: by default
// only the system's authorities are trusted.
TEST(NeoforgeProvisioningProgram, TrustsOnlyTheConfiguredAuthorities) {
  Repository repository;
  TempDir home;
  RunningProgram program(home.path(), {"--neoforge-maven", repository.base_url()});
  const Address address = read_address(program);
  ASSERT_GT(address.port, 0);
  const CommandReply reply =
      call_command(address, "provision_neoforge_server", provision(home.path() / "srv", "21.1.77"));
  EXPECT_EQ(reply.status, 422);
  // Only the start is compared, because the cause that follows comes from the connection attempt.
  const std::string expected = "could not reach the NeoForge download (" + repository.base_url() + kReleases +
                               "21.1.77/neoforge-21.1.77-installer.jar): ";
  EXPECT_TRUE(reply.body.starts_with(expected)) << reply.body;
  // The connection is refused before any request for the jar reaches the route, so nothing is
  // counted.
  EXPECT_EQ(repository.installer_requests(), 0);
  EXPECT_FALSE(fs::exists(home.path() / "srv"));
}

}  // namespace
}  // namespace vrl::app
