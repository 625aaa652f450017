// check_for_update through the running program, pointed at a signed test
// channel on loopback HTTPS: a newer release answers its manifest, anything
// else null or the check's own failure.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "app/tests/command_call.h"
#include "app/tests/running_program.h"
#include "app/update/tests/update_channel_fixture.h"
#include "contract/command_types_json.h"
#include "platform/json_io.h"
#include "platform/test_support/test_support.h"

namespace vrl::app::testing {
namespace {

using update::UpdateManifest;
using update::testing::TestChannel;

// The channel serves this compact text and the program's reply is compared with it, so an accepted
// manifest has to come back byte for byte.
std::string text_of(const UpdateManifest& manifest) { return json::dump_compact(contract::record_json(manifest)); }

// Turns the channel's settings into start-up switches. The authorities file is needed besides the
// key: the key is for the manifest's signature, the authorities for the HTTPS connection to
// loopback.
std::vector<std::string> pointing_at(const TestChannel& channel) {
  const update::UpdateChannel settings = channel.channel();
  return {"--update-host",     settings.host,          "--update-public-key",
          settings.public_key, "--update-authorities", settings.trusted_authorities_file};
}

TEST(UpdateProgram, AnswersANewerReleaseAndNullForAnythingElse) {
  // A plain HTTP server that a redirect may point at; it must never be asked.
  httplib::Server plain;
  // Atomic because the server's threads count while the test thread reads.
  std::atomic<int> plain_requests{0};
  plain.Get(".*", [&](const httplib::Request&, httplib::Response& response) {
    ++plain_requests;
    response.set_content("{}", "application/json");
  });
  // Binding comes first and gives a free port, which the redirect case needs; the thread then only
  // serves on it.
  const int plain_port = plain.bind_to_any_port("127.0.0.1");
  std::thread plain_serving([&] { plain.listen_after_bind(); });

  TestChannel channel;
  channel.start();
  vrl::testing::TempDir home;
  // One program answers all the cases, so each check has to fetch the channel afresh and not reuse
  // an earlier result.
  RunningProgram program(home.path(), pointing_at(channel));
  const Address address = read_address(program);

  // One step above 1.0.0-beta.3, which the table treats as the running version.
  const UpdateManifest newer = channel.manifest_for("1.0.0-beta.4");
  // Works on a copy of the newer manifest, so each case differs from an acceptable one only by its
  // own change.
  auto with = [&](auto change) {
    UpdateManifest manifest = newer;
    change(manifest);
    return text_of(manifest);
  };
  // In version order rc.1 ranks above the running beta.3, yet this manifest is accepted, while a
  // minimum of 1.0.1 is refused.
  const std::string rc_updater = with([](UpdateManifest& m) { m.minimum_updater_version = "1.0.0-rc.1"; });
  std::string changed_after_signing = text_of(newer);
  // Signed before the text is altered on the next line, so the signature is genuine but belongs to
  // other bytes. As the altered text is no JSON either, the expected signature error shows that
  // the signature is checked before the manifest is parsed.
  const std::string signed_original = channel.signer().sign(changed_after_signing);
  changed_after_signing.back() = ',';  // also no longer JSON
  vrl::testing::MinisignSigner::Parts legacy;
  legacy.algorithm = vrl::testing::MinisignSigner::Algorithm::legacy;

  // How the channel answers: a manifest with a matching signature, with the signature the case
  // supplies, with a 404 for the signature, or with a redirect in place of the manifest.
  enum class Serve { signed_manifest, given_signature, signature_404, redirect_to_http };
  // Status 200 goes with either the manifest text or null, status 422 with the text of the
  // failure.
  struct Case {
    std::string name;
    std::string manifest;
    Serve serve;
    std::string signature;  // for given_signature
    int status;
    std::string reply;  // the JSON reply, or the failure's text (its start when it ends in ": ")
  } cases[] = {
      {"newer", text_of(newer), Serve::signed_manifest, "", 200, text_of(newer)},
      {"same version", with([](UpdateManifest& m) { m.version = "1.0.0-beta.3"; }), Serve::signed_manifest, "", 200,
       "null"},
      {"older", with([](UpdateManifest& m) { m.version = "1.0.0-beta.2"; }), Serve::signed_manifest, "", 200, "null"},
      {"not newer with a bad SHA-256", with([](UpdateManifest& m) {
         // The version decides first: a release that is not newer answers null, even though its
         // package hash "zz" would be refused in a newer one.
         m.version = "1.0.0-beta.2";
         m.package.sha256 = "zz";
       }),
       Serve::signed_manifest, "", 200, "null"},
      {"minimum updater 1.0.1", with([](UpdateManifest& m) { m.minimum_updater_version = "1.0.1"; }),
       Serve::signed_manifest, "", 422, "This update requires a newer bootstrap updater"},
      {"minimum updater 1.0.0-rc.1", rc_updater, Serve::signed_manifest, "", 200, rc_updater},
      {"another schema", with([](UpdateManifest& m) { m.schema = "nxo.vrl.update-manifest.v0"; }),
       Serve::signed_manifest, "", 422, "Update manifest identity is not accepted"},
      {"package on another host", with([](UpdateManifest& m) { m.package.url = "https://example.org/vrl/releases/u"; }),
       Serve::signed_manifest, "", 422, "Update artifact URL is outside the trusted release origin"},
      {"package over http",
       with([&](UpdateManifest& m) { m.package.url = "http://" + channel.host() + "/vrl/releases/u"; }),
       Serve::signed_manifest, "", 422, "Update artifact URL is outside the trusted release origin"},
      {"size 0", with([](UpdateManifest& m) { m.package.size = 0; }), Serve::signed_manifest, "", 422,
       "Update package size or SHA-256 is invalid"},
      {"changed after signing", changed_after_signing, Serve::given_signature, signed_original, 422,
       "Update signature verification failed: signature verification failed"},
      {"legacy signature", text_of(newer), Serve::given_signature, channel.signer().sign(text_of(newer), legacy), 422,
       "Update signature verification failed: legacy signatures (algorithm Ed) are not accepted"},
      {"another key", text_of(newer), Serve::given_signature, vrl::testing::MinisignSigner().sign(text_of(newer)), 422,
       "Update signature verification failed: the signature was made with another key"},
      {"signature 404", text_of(newer), Serve::signature_404, "", 422,
       "Update signature request failed: HTTP status 404 from https://" + channel.host() +
           "/vrl/channels/beta/latest.json.sig"},
      {"redirect to http", text_of(newer), Serve::redirect_to_http, "", 422, "Cannot fetch update manifest: "},
  };
  for (const auto& c : cases) {
    switch (c.serve) {
      case Serve::signed_manifest:
        channel.publish(c.manifest);
        break;
      case Serve::given_signature:
        channel.publish(c.manifest, c.signature);
        break;
      case Serve::signature_404:
        // The manifest itself stays good, so the failure can only come from the request for its
        // signature.
        channel.publish(c.manifest);
        channel.answer_signature_with(404);
        break;
      case Serve::redirect_to_http:
        channel.publish(c.manifest);
        // Points at the same path on the plain server. Following it would raise plain_requests,
        // which the end of the test expects to be zero.
        channel.redirect_manifest_to("http://127.0.0.1:" + std::to_string(plain_port) +
                                     "/vrl/channels/beta/latest.json");
        break;
    }
    const auto reply = call_command(address, "check_for_update", json::Json::object());
    EXPECT_EQ(reply.status, c.status) << c.name << ": " << reply.body;
    if (c.reply.ends_with(": ")) {
      // A prefix of ours followed by the client's own text.
      EXPECT_TRUE(reply.body.starts_with(c.reply)) << c.name << ": " << reply.body;
      // The prefix alone is not enough; the cause has to follow it.
      EXPECT_GT(reply.body.size(), c.reply.size()) << c.name;
    } else {
      EXPECT_EQ(reply.body, c.reply) << c.name;
    }
  }
  // Stopping makes listen_after_bind return, without which the join would not end. The counter is
  // read after that, when no request can still be running.
  plain.stop();
  plain_serving.join();
  EXPECT_EQ(plain_requests, 0);
}

// Without a host (the default build setting, here made sure of) nothing is
// requested and the page shows no card.
TEST(UpdateProgram, WithoutAChannelTheCheckAnswersNull) {
  vrl::testing::TempDir home;
  // The host is passed as an empty value, so the result does not depend on what the build sets as
  // default.
  RunningProgram program(home.path(), {"--update-host", ""});
  const Address address = read_address(program);
  const auto reply = call_command(address, "check_for_update", json::Json::object());
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(reply.body, "null");
}

// The switches the updater bootstrap passes reach the two start-up commands:
// the page learns the session, confirms it once, and a reload cannot confirm
// again.
TEST(UpdateProgram, ConfirmsTheStartUpItWasStartedFor) {
  vrl::testing::TempDir home;
  const std::string confirmation = (home.path() / "startup-confirmed.txt").string();
  // The three switches belong together: the file to write, the session that must match, and the
  // version that is written beside it.
  RunningProgram program(home.path(), {"--update-confirmation", confirmation, "--update-session", "4242-1765843200000",
                                       "--update-version", "1.0.0-beta.3"});
  const Address address = read_address(program);

  const auto pending = call_command(address, "pending_update_startup", json::Json::object());
  EXPECT_EQ(pending.status, 200);
  EXPECT_EQ(pending.body, R"({"sessionId":"4242-1765843200000","targetVersion":"1.0.0-beta.3"})");

  // A wrong session is refused without using up the confirmation, as the right one still succeeds
  // below.
  const auto other = call_command(address, "confirm_update_startup", json::Json{{"sessionId", "4242-1"}});
  EXPECT_EQ(other.status, 422);
  EXPECT_EQ(other.body, "Update startup identity does not match this VRL build");

  const json::Json session{{"sessionId", "4242-1765843200000"}};
  const auto confirmed = call_command(address, "confirm_update_startup", session);
  EXPECT_EQ(confirmed.status, 200);
  EXPECT_EQ(confirmed.body, "null");
  // The file holds the session, a colon and the version, with no line break at the end.
  EXPECT_EQ(vrl::testing::read_file(confirmation), "4242-1765843200000:1.0.0-beta.3");

  // The file that already exists is what refuses the second confirmation. The system's reason
  // follows the colon, so only the start is compared, and the content must be unchanged.
  const auto again = call_command(address, "confirm_update_startup", session);
  EXPECT_EQ(again.status, 422);
  EXPECT_TRUE(again.body.starts_with("Refusing to overwrite " + confirmation + ": ")) << again.body;
  EXPECT_EQ(vrl::testing::read_file(confirmation), "4242-1765843200000:1.0.0-beta.3");
}

// Staging folders that a killed or failed installation left are removed at
// the next start; the update this start confirms and one handed to the
// updater bootstrap stay.
TEST(UpdateProgram, AStartRemovesTheStagingFoldersOfInstallationsThatEnded) {
  vrl::testing::TempDir home;
  const fs::path updates = home.path() / ".local" / "share" / "veyra.relief-lab" / "updates";
  // The ID of a process that has ended. Staging folders are named by process ID and a number, so
  // these folders look like those of an installer that is no longer running.
  const std::string gone = std::to_string(vrl::testing::ended_process_id());
  // Leaves a folder with a package and an unpacked program inside, so that removal has to work on
  // a folder that is not empty.
  auto leave = [&](const std::string& name) {
    fs::create_directories(updates / name / "payload");
    std::ofstream(updates / name / "update.vrlupdate") << std::string(4096, 'p');
    std::ofstream(updates / name / "payload" / "Relief Lab.exe") << "program";
    return updates / name;
  };
  // All three names carry the same ended process ID, so what saves the other two must be something
  // else: the switches for the second, a journal for the third.
  const fs::path killed = leave(gone + "-1765843200001");
  const fs::path confirmed = leave(gone + "-1765843200002");
  const fs::path handed_off = leave(gone + "-1765843200003");
  // The journal's presence marks the folder as handed to the updater bootstrap; an empty object is
  // enough.
  std::ofstream(handed_off / "journal.json") << "{}";
  RunningProgram program(home.path(),
                         {"--update-confirmation", (confirmed / "startup-confirmed.txt").string(), "--update-session",
                          confirmed.filename().string(), "--update-version", "1.0.0-beta.3"});
  // Called for its wait and not its result: once the address is announced the clean-up must be
  // done, as the folders are checked right after.
  read_address(program);
  EXPECT_FALSE(fs::exists(killed));
  EXPECT_TRUE(fs::exists(confirmed / "update.vrlupdate"));
  EXPECT_TRUE(fs::exists(handed_off / "update.vrlupdate"));
  // The two folders kept on purpose must not be reported as failures to remove.
  EXPECT_EQ(program.stderr_text().find("left in place"), std::string::npos) << program.stderr_text();
}

// A link in place of the updates folder is not the program's: the start
// removes nothing of what it points at, says so, and goes on.
TEST(UpdateProgram, AStartLeavesALinkInPlaceOfTheUpdatesFolderAndSaysSo) {
  vrl::testing::TempDir home;
  const fs::path local = home.path() / ".local" / "share" / "veyra.relief-lab";
  const fs::path elsewhere = home.path() / "elsewhere";
  // Named like the folder that is removed in the test above, so only the link can be what keeps
  // it.
  const fs::path stale_looking = elsewhere / (std::to_string(vrl::testing::ended_process_id()) + "-1765843200001");
  fs::create_directories(stale_looking / "payload");
  std::ofstream(stale_looking / "payload" / "Relief Lab.exe") << "program";
  // The parent has to exist before the link can be made in it; the updates folder itself must not,
  // as the link takes its place.
  fs::create_directories(local);
  fs::create_directory_symlink(elsewhere, local / "updates");
  RunningProgram program(home.path());
  read_address(program);
  EXPECT_TRUE(fs::exists(stale_looking / "payload" / "Relief Lab.exe"));
  // The message names the link and not its target. That an address could be read before this shows
  // the program started in spite of it.
  EXPECT_NE(program.stderr_text().find("VRL could not remove what a stopped program left: " +
                                       (local / "updates").string() + " is a symbolic link; refusing to follow it\n"),
            std::string::npos)
      << program.stderr_text();
}

TEST(UpdateProgram, WithoutTheSwitchesNothingIsPending) {
  vrl::testing::TempDir home;
  // Session and version are given but the confirmation file is not, and without it no start-up
  // counts as pending.
  RunningProgram program(home.path(), {"--update-session", "4242-1", "--update-version", "1.0.0-beta.3"});
  const Address address = read_address(program);
  const auto pending = call_command(address, "pending_update_startup", json::Json::object());
  EXPECT_EQ(pending.status, 200);
  EXPECT_EQ(pending.body, "null");
  // The session equals the one passed at the start, so the refusal comes from the missing
  // confirmation file and not from a mismatch; its text differs from the one for a wrong session.
  const auto confirmed = call_command(address, "confirm_update_startup", json::Json{{"sessionId", "4242-1"}});
  EXPECT_EQ(confirmed.status, 422);
  EXPECT_EQ(confirmed.body, "VRL was not started by an update transaction");
}

}  // namespace
}  // namespace vrl::app::testing
