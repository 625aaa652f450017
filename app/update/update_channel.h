#pragma once
// The signed update channel: the manifest and its signature fetched over
// HTTPS, the signature verified before anything of the manifest is read,
// and the manifest validated against the running build.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/update/update_documents.h"
#include "platform/https_client.h"
#include "platform/result.h"

namespace vrl::update {

// Where the channel lives and whom to trust: one value, so tests hand their
// own. An empty host means the build has no channel.
struct UpdateChannel {
  std::string host;                      // host name, may carry ":port"
  std::string public_key;                // minisign key, 56 base64 characters
  std::string trusted_authorities_file;  // PEM bundle; empty: the system's authorities
  std::chrono::milliseconds connect_timeout{std::chrono::seconds(30)};
  // A request fails when no byte arrives for this long.
  std::chrono::milliseconds stall_limit{std::chrono::seconds(30)};
  // A check, the manifest and its signature together, fails past this
  // however steadily the server trickles.
  std::chrono::milliseconds check_deadline{std::chrono::seconds(60)};
};

// The bootstrap updater version this build's packages may require at most.
inline constexpr std::string_view kBootstrapUpdaterVersion = "1.0.0";
inline constexpr std::uint64_t kManifestByteCap = std::uint64_t{1} << 20;
inline constexpr std::uint64_t kManifestSignatureByteCap = std::uint64_t{64} << 10;

std::string channel_manifest_url(const UpdateChannel& channel);
std::string manifest_signature_url(const UpdateChannel& channel);
// Every package and package signature URL of an accepted manifest begins
// with it.
std::string release_prefix(const UpdateChannel& channel);

Result<UpdateManifest> validate_update_manifest(std::string_view bytes, std::string_view running_version,
                                                const UpdateChannel& channel);

Result<UpdateManifest> fetch_update_manifest(const UpdateChannel& channel);

// The client settings of every request to the channel's server.
HttpsSettings channel_https_settings(const UpdateChannel& channel, std::uint64_t body_cap);

// The texts put before the client's at one request's three failure places.
struct RequestTexts {
  std::string_view cannot_fetch;
  std::string_view request_failed;
  std::string_view cannot_read;
};

// A whole body of at most `body_cap` bytes from the channel's server, in
// by `deadline`.
Result<std::string> fetch_channel_body(const std::string& url, const UpdateChannel& channel, std::uint64_t body_cap,
                                       const RequestTexts& texts, std::chrono::steady_clock::time_point deadline);

// The manifest when the channel offers a newer release; none when it does
// not, or when there is no channel (then nothing is requested).
Result<std::optional<UpdateManifest>> check_for_update(const UpdateChannel& channel);

}  // namespace vrl::update
