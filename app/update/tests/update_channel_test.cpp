// The channel check's own rules: manifest validation against the running
// build, and the limits that keep a stalled or endless server from hanging
// the check or filling memory.
#include "app/update/update_channel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "app/update/tests/update_channel_fixture.h"
#include "contract/command_types_json.h"
#include "platform/json_io.h"
#include "platform/test_support/hang_guard.h"

namespace vrl::update {
namespace {

using namespace std::chrono_literals;
using testing::TestChannel;

// Gives validation the manifest as JSON text, the form in which a server sends it, so parsing is
// exercised too.
std::string text_of(const UpdateManifest& manifest) { return json::dump_compact(record_json(manifest)); }

// Starts from a manifest that is accepted and alters only what a case names, so a refusal can be
// traced to that change. The faults expected here are part of what callers see, so rewording one
// means changing its case.
TEST(UpdateManifestValidation, JudgesTheManifestAgainstTheRunningBuild) {
  TestChannel channel;  // not started: validation asks nothing of the server
  const UpdateManifest newer = channel.manifest_for("1.0.0-beta.4");
  // Works on a fresh copy for each case, so changes don't pile up from one case to the next.
  auto with = [&](auto change) {
    UpdateManifest manifest = newer;
    change(manifest);
    return text_of(manifest);
  };
  struct Case {
    std::string name;
    std::string manifest;
    std::string fault;  // empty: accepted
  } cases[] = {
      {"newer", text_of(newer), ""},
      {"newer by build metadata", with([](UpdateManifest& m) { m.version = "1.0.0-beta.3+2"; }), ""},
      {"upper-case SHA-256", with([](UpdateManifest& m) { m.package.sha256 = std::string(64, 'C'); }), ""},
      {"same version", with([](UpdateManifest& m) { m.version = "1.0.0-beta.3"; }),
       "Update manifest does not describe a newer version"},
      {"older", with([](UpdateManifest& m) { m.version = "1.0.0-beta.2"; }),
       "Update manifest does not describe a newer version"},
      {"older with a malformed SHA-256", with([](UpdateManifest& m) {
         // Two faults at once: the expected text shows that the version is compared before the
         // SHA-256 is looked at.
         m.version = "1.0.0-beta.2";
         m.package.sha256 = "not hex";
       }),
       "Update manifest does not describe a newer version"},
      {"another schema", with([](UpdateManifest& m) { m.schema = "nxo.vrl.update-manifest.v2"; }),
       "Update manifest identity is not accepted"},
      {"another product", with([](UpdateManifest& m) { m.product = "veyra"; }),
       "Update manifest identity is not accepted"},
      {"another channel", with([](UpdateManifest& m) { m.channel = "stable"; }),
       "Update manifest identity is not accepted"},
      {"version with a leading zero", with([](UpdateManifest& m) { m.version = "1.0.00"; }),
       "Invalid update version: invalid leading zero in patch version number"},
      {"bad minimum updater version", with([](UpdateManifest& m) { m.minimum_updater_version = "1.0"; }),
       "Invalid minimum updater version: version needs major, minor and patch numbers"},
      {"size 0", with([](UpdateManifest& m) { m.package.size = 0; }), "Update package size or SHA-256 is invalid"},
      {"SHA-256 of 63 digits", with([](UpdateManifest& m) { m.package.sha256 = std::string(63, 'c'); }),
       "Update package size or SHA-256 is invalid"},
      {"package on another host",
       with([](UpdateManifest& m) { m.package.url = "https://mirror.example/vrl/releases/u"; }),
       "Update artifact URL is outside the trusted release origin"},
      {"package over http",
       with([&](UpdateManifest& m) { m.package.url = "http://" + channel.host() + "/vrl/releases/u"; }),
       "Update artifact URL is outside the trusted release origin"},
      {"signature elsewhere on the host",
       with([&](UpdateManifest& m) { m.package.signature_url = "https://" + channel.host() + "/vrl/other/u.minisig"; }),
       "Update artifact URL is outside the trusted release origin"},
      {"release prefix in another case",
       with([&](UpdateManifest& m) { m.package.url = "https://" + channel.host() + "/VRL/releases/u"; }),
       "Update artifact URL is outside the trusted release origin"},
      {"not JSON", "<html></html>", "Invalid update manifest JSON: "},
  };
  for (const auto& c : cases) {
    // The running version is the pivot of the cases: beta.4 is newer, beta.2 is older and beta.3
    // itself is refused. Build metadata counts here, so beta.3+2 is newer than beta.3, although
    // Semantic Versioning gives the two equal precedence.
    auto manifest = validate_update_manifest(c.manifest, "1.0.0-beta.3", channel.channel());
    if (c.fault.empty()) {
      EXPECT_TRUE(manifest) << c.name << ": " << manifest.error();
    } else {
      ASSERT_FALSE(manifest) << c.name;
      // Compares only the start, because the parser's own detail follows the prefix in the "not
      // JSON" case.
      EXPECT_TRUE(manifest.error().starts_with(c.fault)) << c.name << ": " << manifest.error();
    }
  }
  // Now the manifest is good and the installed version is not: "beta" has no version numbers, and
  // the fault must blame the installed version, not the manifest's.
  auto bad_running = validate_update_manifest(text_of(newer), "beta", channel.channel());
  ASSERT_FALSE(bad_running);
  EXPECT_TRUE(bad_running.error().starts_with("Invalid installed version: ")) << bad_running.error();
}

// A default channel gives success holding an empty optional, so "no update" and "the check failed"
// are told apart at two levels: first the result, then the optional inside it.
TEST(UpdateChannelCheck, ABuildWithoutAChannelAnswersNothing) {
  auto checked = check_for_update(UpdateChannel{});
  ASSERT_TRUE(checked) << checked.error();
  EXPECT_FALSE(checked->has_value());
}

// Holds a handler until the test opens it, at the latest when the test ends,
// so a stalled exchange never outlives it.
struct Gate {
  // Atomic because the test's thread sets it while a server handler reads it.
  std::atomic<bool> open{false};
  ~Gate() { open = true; }
  // The outcome of the wait is dropped, so a handler goes on to its answer whether the gate opened
  // or the wait gave up.
  void wait() const {
    (void)vrl::testing::wait_until("the test to open the gate", [this] { return open.load(); });
  }
};

// Covers two ways to exceed a size cap (manifest and signature) and two ways to stall (before any
// answer, and after the first byte of the body). Each server has its own path prefix on one
// loopback host.
TEST(UpdateChannelCheck, StalledOrEndlessServersFailWithinTheLimits) {
  TestChannel channel;
  Gate gate;
  // Adds up what both endless routes offer. Their caps come to 1048576 + 65536 = 1114112 bytes,
  // and the last check allows 8 MiB, which leaves room for data buffered on its way to the client.
  std::atomic<std::uint64_t> endless_sent{0};
  const auto endless = [&endless_sent](const httplib::Request&, httplib::Response& response) {
    response.set_chunked_content_provider("application/octet-stream",
                                          [&endless_sent](std::size_t, httplib::DataSink& sink) {
                                            // Nothing here calls done(), so the body has no end of
                                            // its own and stops once a write fails because the
                                            // client has gone. The piece is counted before it is
                                            // written, so the total can include bytes that were
                                            // never delivered.
                                            const std::string piece(4096, '{');
                                            endless_sent += piece.size();
                                            return sink.write(piece.data(), piece.size());
                                          });
  };
  channel.routes().Get("/endless/vrl/channels/beta/latest.json", endless);
  // An empty object is enough to reach the signature request: fetching doesn't judge the
  // manifest's content, as the fault expected for this route shows.
  channel.routes().Get("/endless-signature/vrl/channels/beta/latest.json",
                       [&](const httplib::Request&, httplib::Response& r) { r.set_content("{}", "application/json"); });
  channel.routes().Get("/endless-signature/vrl/channels/beta/latest.json.sig", endless);
  channel.routes().Get("/silent/vrl/channels/beta/latest.json", [&](const httplib::Request&, httplib::Response& r) {
    // Holds back the whole answer, headers included, so the client fails while fetching rather
    // than while reading.
    gate.wait();
    r.set_content("{}", "application/json");
  });
  channel.routes().Get("/midway/vrl/channels/beta/latest.json", [&](const httplib::Request&, httplib::Response& r) {
    r.set_chunked_content_provider("application/json", [&](std::size_t offset, httplib::DataSink& sink) {
      // The offset is the number of body bytes already sent. The first call, at 0, sends one "{"
      // at once; the second, at 1, waits at the gate, so the client stalls with a body already
      // begun.
      if (offset > 0) gate.wait();
      return sink.write("{", 1);
    });
  });
  channel.start();

  struct Case {
    std::string path;
    std::string fault;  // the start of the failure
  } cases[] = {
      {"/endless", "Cannot read update manifest: response body exceeds the limit of 1048576 bytes"},
      {"/endless-signature", "Cannot read update manifest signature: response body exceeds the limit of 65536 bytes"},
      {"/silent", "Cannot fetch update manifest: "},
      {"/midway", "Cannot read update manifest: "},
  };
  for (const auto& c : cases) {
    UpdateChannel settings = channel.channel();
    // The prefix rides on the host: with "/silent" added, the request path becomes
    // "/silent/vrl/channels/beta/latest.json", which selects that route without a second server.
    settings.host += c.path;
    // Keeps the silent and midway cases short, since they end only when this limit runs out.
    settings.stall_limit = 1s;
    auto fetched = fetch_update_manifest(settings);
    ASSERT_FALSE(fetched) << c.path;
    EXPECT_TRUE(fetched.error().starts_with(c.fault)) << c.path << ": " << fetched.error();
    // A fault ending in ": " leaves the cause open, so the text must be longer than the prefix.
    // The two cap faults state their limits in full and skip this.
    if (c.fault.ends_with(": ")) {
      EXPECT_GT(fetched.error().size(), c.fault.size()) << c.path;  // the client's own text follows
    }
  }
  // Lets the held handlers return before the server is torn down.
  gate.open = true;
  // The endless bodies were cut off near their caps, not read on.
  EXPECT_LT(endless_sent.load(), std::uint64_t{8} << 20);
}

// A server that trickles a byte now and then never stalls, yet the check
// ends by its deadline, wherever in the check the trickle is.
TEST(UpdateChannelCheck, TheWholeCheckEndsByItsDeadlineHoweverSteadilyTheServerTrickles) {
  TestChannel channel;
  channel.publish(text_of(channel.manifest_for("1.0.0-beta.4")));
  Gate gate;
  // White space before a value, a byte every 100 ms until the test ends (or
  // for minutes, should the check never end).
  const auto trickle = [&gate](const httplib::Request&, httplib::Response& response) {
    response.set_chunked_content_provider("application/json", [&gate](std::size_t offset, httplib::DataSink& sink) {
      // The fallback bound: about 3000 bytes at 100 ms each is 300 seconds, a hundred times the
      // deadline set below, so the body can't end by itself first.
      if (gate.open || offset > 3000) {
        // Marks the body as complete; returning true without it would only have the provider
        // called again.
        sink.done();
        return true;
      }
      std::this_thread::sleep_for(100ms);
      // JSON allows white space before a value, so what has arrived is never malformed and gives a
      // parser no reason to stop early.
      return sink.write(" ", 1);
    });
  };
  channel.routes().Get("/manifest/vrl/channels/beta/latest.json", trickle);
  channel.routes().Get("/signature/vrl/channels/beta/latest.json", [&](const httplib::Request&, httplib::Response& r) {
    // Answers at once with a whole manifest, so the time is spent on the signature that follows.
    r.set_content(text_of(channel.manifest_for("1.0.0-beta.4")), "application/json");
  });
  channel.routes().Get("/signature/vrl/channels/beta/latest.json.sig", trickle);
  channel.start();

  struct Case {
    std::string path;
    std::string fault;
  } cases[] = {
      {"/manifest", "Cannot read update manifest: "},
      {"/signature", "Cannot read update manifest signature: "},
  };
  for (const auto& c : cases) {
    UpdateChannel settings = channel.channel();
    settings.host += c.path;
    // About 30 bytes arrive in 3 seconds, far below either size cap, and the gaps of 100 ms are
    // too short to count as a stall. That leaves the deadline as the limit that ends the check.
    settings.check_deadline = 3s;  // far within the stall limit
    auto checked = check_for_update(settings);
    ASSERT_FALSE(checked) << c.path;
    // Requires the time-out text right after the prefix, so a failure for some other reason
    // doesn't pass as the deadline at work.
    EXPECT_TRUE(checked.error().starts_with(c.fault + "Operation timed out after "))
        << c.path << ": " << checked.error();
  }
  // Makes a trickle that is still running finish at its next call instead of going on towards its
  // own bound.
  gate.open = true;
}

}  // namespace
}  // namespace vrl::update
