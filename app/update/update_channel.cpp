/*
 * Fetches the channel's manifest and its detached signature over HTTPS, verifies the signature
 * over the exact bytes received, and only then parses and judges the content. A manifest passes
 * when its identity, versions, package data and artifact URLs are all accepted and the bootstrap
 * updater is new enough. Internally a failure carries a flag for "nothing newer", which the check
 * for an update turns into an empty result while the other public functions report it as an error.
 * No state is kept between calls; everything comes from the channel passed in and the built-in
 * constants.
 */
#include "app/update/update_channel.h"

#include <algorithm>
#include <chrono>
#include <expected>

#include "app/update/update_security.h"
#include "contract/program_version.h"
#include "platform/https_client.h"
#include "platform/semver.h"

namespace vrl::update {

namespace {

// Used for a request without an answer, an error status and an unreadable body. The failure's own
// text is appended directly, so each prefix ends in a colon and a space.
constexpr RequestTexts kManifestTexts{
    "Cannot fetch update manifest: ", "Update manifest request failed: ", "Cannot read update manifest: "};
// Separate from the manifest's texts so that an error tells which of the two requests failed.
constexpr RequestTexts kSignatureTexts{"Cannot fetch update manifest signature: ", "Update signature request failed: ",
                                       "Cannot read update manifest signature: "};

// A failure of the check, and whether it only says that the channel offers
// nothing newer than this build.
struct ChannelFault {
  // Set only by the version comparison in validate_manifest and read only by check_for_update. It
  // must survive every step between them, which is why the internal functions do not return a
  // plain Result.
  bool not_newer = false;
  std::string text;
};

template <typename T>
using ChannelResult = std::expected<T, ChannelFault>;

// For real failures: the flag stays false, so check_for_update reports them and does not treat
// them as "no update".
std::unexpected<ChannelFault> fault(std::string text) { return std::unexpected(ChannelFault{false, std::move(text)}); }

// Judges content only and does no signature check, so fetch_manifest must verify the bytes first.
// The order of checks decides which fault is seen: identity comes before the version, so a
// manifest for another product is an error even if its version is old.
ChannelResult<UpdateManifest> validate_manifest(std::string_view bytes, std::string_view running_version,
                                                const UpdateChannel& channel) {
  auto manifest = parse_update_manifest(bytes);
  if (!manifest) return fault("Invalid update manifest JSON: " + manifest.error());
  if (manifest->schema != kManifestSchema || manifest->product != kProduct || manifest->channel != kChannel) {
    return fault("Update manifest identity is not accepted");
  }
  auto offered = parse_semver(manifest->version);
  if (!offered) return fault("Invalid update version: " + offered.error());
  auto running = parse_semver(running_version);
  if (!running) return fault("Invalid installed version: " + running.error());
  // An equal version is not newer either: 1.0.0-beta.3 offered to 1.0.0-beta.3 stops here,
  // 1.0.0-beta.4 goes on. An old release also ends here before its package fields are looked at.
  if (semver_order(*offered, *running) != std::strong_ordering::greater) {
    return std::unexpected(ChannelFault{true, "Update manifest does not describe a newer version"});
  }
  // Only checks that the version can be parsed; fetch_manifest compares it with the bootstrap
  // updater.
  auto minimum_updater = parse_semver(manifest->minimum_updater_version);
  if (!minimum_updater) return fault("Invalid minimum updater version: " + minimum_updater.error());
  if (manifest->package.size < 1 || !is_sha256_hex(manifest->package.sha256)) {
    return fault("Update package size or SHA-256 is invalid");
  }
  // The prefix holds scheme, host and path up to a slash. The slash after the host matters:
  // without it, a longer host name that merely begins with the channel's would match.
  const std::string prefix = release_prefix(channel);
  if (!manifest->package.url.starts_with(prefix) || !manifest->package.signature_url.starts_with(prefix)) {
    return fault("Update artifact URL is outside the trusted release origin");
  }
  return std::move(*manifest);
}

ChannelResult<UpdateManifest> fetch_manifest(const UpdateChannel& channel) {
  // One deadline covers both requests. With a limit of 10 seconds, a manifest that took 7 leaves 3
  // for the signature.
  const auto deadline = std::chrono::steady_clock::now() + channel.check_deadline;
  auto manifest_bytes =
      fetch_channel_body(channel_manifest_url(channel), channel, kManifestByteCap, kManifestTexts, deadline);
  if (!manifest_bytes) return fault(manifest_bytes.error());
  auto signature = fetch_channel_body(manifest_signature_url(channel), channel, kManifestSignatureByteCap,
                                      kSignatureTexts, deadline);
  if (!signature) return fault(signature.error());
  // Nothing of the manifest is read before its signature has verified.
  if (auto verified = verify_update_signature(channel.public_key, *manifest_bytes, *signature); !verified) {
    return fault(verified.error());
  }
  auto manifest = validate_manifest(*manifest_bytes, kProgramVersion, channel);
  // Returned as it is, so that the not_newer flag reaches check_for_update.
  if (!manifest) return manifest;
  // Runs after the newer-version check, so an old release never asks for a newer bootstrap. A
  // minimum equal to the bootstrap version is accepted. The minimum is parsed again because the
  // manifest keeps it as text.
  auto bootstrap = parse_semver(kBootstrapUpdaterVersion);
  auto minimum_updater = parse_semver(manifest->minimum_updater_version);
  if (!bootstrap || !minimum_updater || semver_order(*minimum_updater, *bootstrap) == std::strong_ordering::greater) {
    return fault("This update requires a newer bootstrap updater");
  }
  return manifest;
}

}  // namespace

// Leaves total_limit alone, since the channel's settings hold no end time for a single request; a
// caller with a deadline sets it, as fetch_channel_body does.
HttpsSettings channel_https_settings(const UpdateChannel& channel, std::uint64_t body_cap) {
  HttpsSettings settings;
  settings.trusted_authorities_file = channel.trusted_authorities_file;
  settings.connect_timeout = channel.connect_timeout;
  settings.stall_limit = channel.stall_limit;
  settings.body_cap = body_cap;
  return settings;
}

Result<std::string> fetch_channel_body(const std::string& url, const UpdateChannel& channel, std::uint64_t body_cap,
                                       const RequestTexts& texts, std::chrono::steady_clock::time_point deadline) {
  // The time left is rounded up to whole milliseconds: 250.3 ms becomes 251, and a deadline missed
  // by two seconds gives -2000, which is raised to 1.
  HttpsSettings settings = channel_https_settings(channel, body_cap);
  // No limit is zero to the client: a deadline already passed still ends the request.
  settings.total_limit =
      std::max(std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()),
               std::chrono::milliseconds(1));
  auto response = https_get(url, settings);
  if (response) return std::move(response->body);
  const HttpsFailure& failure = response.error();
  // Setup failures get a fixed text because they do not depend on which file was asked for. The
  // last two kinds share the return after the switch; with no default, compilers can warn when a
  // new kind is not handled.
  switch (failure.kind) {
    case HttpsFailureKind::setup:
      return fail("Cannot initialize update client: " + failure.text);
    case HttpsFailureKind::no_response:
      return fail(std::string(texts.cannot_fetch) + failure.text);
    case HttpsFailureKind::error_status:
      return fail(std::string(texts.request_failed) + failure.text);
    case HttpsFailureKind::body:
    case HttpsFailureKind::stopped_by_reader:
      break;
  }
  return fail(std::string(texts.cannot_read) + failure.text);
}

std::string channel_manifest_url(const UpdateChannel& channel) {
  return "https://" + channel.host + "/vrl/channels/beta/latest.json";
}

// Built from the manifest's URL, so the two cannot drift apart when the path changes.
std::string manifest_signature_url(const UpdateChannel& channel) { return channel_manifest_url(channel) + ".sig"; }

std::string release_prefix(const UpdateChannel& channel) { return "https://" + channel.host + "/vrl/releases/"; }

// Turns "not newer" into an ordinary failure and does not compare the minimum updater version with
// the bootstrap, which only the fetching path does.
Result<UpdateManifest> validate_update_manifest(std::string_view bytes, std::string_view running_version,
                                                const UpdateChannel& channel) {
  auto manifest = validate_manifest(bytes, running_version, channel);
  if (!manifest) return fail(std::move(manifest.error().text));
  return std::move(*manifest);
}

// Here too a release that is not newer is an error; use check_for_update where that is a normal
// outcome.
Result<UpdateManifest> fetch_update_manifest(const UpdateChannel& channel) {
  auto manifest = fetch_manifest(channel);
  if (!manifest) return fail(std::move(manifest.error().text));
  return std::move(*manifest);
}

// Three outcomes: a manifest to offer, an empty optional for nothing to offer, or an error when
// the check itself failed. An empty host counts as nothing to offer and sends no request.
Result<std::optional<UpdateManifest>> check_for_update(const UpdateChannel& channel) {
  if (channel.host.empty()) return std::optional<UpdateManifest>();
  auto manifest = fetch_manifest(channel);
  if (manifest) return std::optional<UpdateManifest>(std::move(*manifest));
  // The channel's release is not newer than this build: nothing to offer.
  if (manifest.error().not_newer) return std::optional<UpdateManifest>();
  return fail(std::move(manifest.error().text));
}

}  // namespace vrl::update
