#pragma once
// A signed update channel on the loopback HTTPS server: a key pair made for
// the test, the manifest and its signature served from what the test
// publishes, and the channel value that points at it.
#include <httplib.h>

#include <mutex>
#include <optional>
#include <string>

#include "app/update/update_channel.h"
#include "app/update/update_documents.h"
#include "platform/test_support/loopback_https_server.h"
#include "platform/test_support/minisign_signer.h"

namespace vrl::update::testing {

class TestChannel {
 public:
  TestChannel() {
    server_.routes().Get("/vrl/channels/beta/latest.json",
                         [this](const httplib::Request&, httplib::Response& response) {
                           std::lock_guard lock(mutex_);
                           if (redirect_) {
                             response.set_redirect(*redirect_);
                             return;
                           }
                           response.set_content(manifest_, "application/json");
                         });
    server_.routes().Get("/vrl/channels/beta/latest.json.sig",
                         [this](const httplib::Request&, httplib::Response& response) {
                           std::lock_guard lock(mutex_);
                           response.status = signature_status_;
                           response.set_content(signature_, "text/plain");
                         });
  }

  // Routes of a test's own go here before start().
  httplib::Server& routes() { return server_.routes(); }
  void start() { server_.start(); }

  // Serves `manifest` with `signature` (the manifest signed by the channel's
  // key unless given).
  void publish(const std::string& manifest, std::optional<std::string> signature = {}) {
    std::lock_guard lock(mutex_);
    manifest_ = manifest;
    signature_ = signature ? *signature : signer_.sign(manifest);
    signature_status_ = 200;
    redirect_.reset();
  }
  void answer_signature_with(int status) {
    std::lock_guard lock(mutex_);
    signature_status_ = status;
    signature_ = "<html><body>Not Found</body></html>";
  }
  void redirect_manifest_to(const std::string& url) {
    std::lock_guard lock(mutex_);
    redirect_ = url;
  }

  const vrl::testing::MinisignSigner& signer() const { return signer_; }
  std::string host() const { return server_.base_url().substr(std::string("https://").size()); }
  std::string release_prefix() const { return server_.base_url() + "/vrl/releases/"; }
  UpdateChannel channel() const {
    UpdateChannel channel;
    channel.host = host();
    channel.public_key = signer_.public_key_base64();
    channel.trusted_authorities_file = server_.authority_file();
    return channel;
  }

  // A manifest this channel would publish for `version`.
  UpdateManifest manifest_for(const std::string& version) const {
    UpdateManifest manifest;
    manifest.schema = std::string(kManifestSchema);
    manifest.product = std::string(kProduct);
    manifest.channel = std::string(kChannel);
    manifest.version = version;
    manifest.published_at = "2026-12-15T09:00:00Z";
    manifest.minimum_updater_version = "1.0.0";
    manifest.release_notes = "Smoother map panning.";
    manifest.package.url = release_prefix() + version + "/update.vrlupdate";
    manifest.package.size = 4096;
    manifest.package.sha256 = std::string(64, 'c');
    manifest.package.signature_url = manifest.package.url + ".minisig";
    return manifest;
  }

 private:
  vrl::testing::MinisignSigner signer_;
  std::mutex mutex_;
  std::string manifest_;
  std::string signature_;
  int signature_status_ = 200;
  std::optional<std::string> redirect_;
  // Last, so it stops before what its handlers use goes away.
  vrl::testing::LoopbackHttpsServer server_;
};

}  // namespace vrl::update::testing
