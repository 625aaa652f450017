#pragma once
// A release on the test channel: an update package made with libzip whose
// updater is a shell script that records how it was started, served from a
// file in pieces (so a large package is never held in memory) the way a
// test asks, with its minisign signature beside it.
#include <httplib.h>

#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "app/update/tests/update_archive_fixture.h"
#include "app/update/tests/update_channel_fixture.h"
#include "app/update/update_security.h"
#include "contract/command_types_json.h"

namespace vrl::update::testing {

// How the package's server answers.
enum class PackageServing {
  announced_length,  // Content-Length and every byte
  no_length,         // chunked, every byte
  one_byte_more,     // chunked, an extra byte after the package
  early_close,       // chunked, the last byte missing
  other_length,      // Content-Length one more than the package, then the package
  not_found,         // 404
};

// A shell script standing in for the updater bootstrap: it writes its
// arguments, one a line, then its environment, to `record` (renamed into
// place when complete).
inline std::string recording_bootstrap(const std::filesystem::path& record) {
  return "#!/bin/sh\n"
         "out='" +
         record.string() +
         "'\n"
         "{ for a in \"$@\"; do printf '%s\\n' \"$a\"; done; printf -- '--env--\\n'; env; } > \"$out.part\"\n"
         "mv \"$out.part\" \"$out\"\n";
}

// A script whose interpreter does not exist: it cannot be started.
inline std::string unstartable_bootstrap() { return "#!/nonexistent/vrl-interpreter\nexit 0\n"; }

class TestRelease {
 public:
  // Registers the package and signature routes; call before channel.start().
  TestRelease(TestChannel& channel, std::filesystem::path folder) : channel_(channel), folder_(std::move(folder)) {
    channel.routes().Get(R"(/vrl/releases/[^/]+/update\.vrlupdate)",
                         [this](const httplib::Request&, httplib::Response& response) { serve_package(response); });
    channel.routes().Get(R"(/vrl/releases/[^/]+/update\.vrlupdate\.minisig)",
                         [this](const httplib::Request&, httplib::Response& response) {
                           std::lock_guard lock(mutex_);
                           response.set_content(signature_, "text/plain");
                         });
  }

  // Builds the package for `version` with the two payload files and
  // publishes the signed manifest for it; returns that manifest.
  UpdateManifest publish(const std::string& version, const std::string& program, const std::string& updater) {
    const std::filesystem::path package = folder_ / ("package-" + version + ".vrlupdate");
    const std::vector<PackageFile> files{{"payload/Relief Lab.exe", program},
                                         {"payload/Relief Lab Updater.exe", updater}};
    write_archive(package, {{"package.json", package_json_for(version, files), {}},
                            {"payload/Relief Lab.exe", program, {}},
                            {"payload/Relief Lab Updater.exe", updater, {}}});
    return publish_file(version, package);
  }

  // Publishes an existing package file for `version`.
  UpdateManifest publish_file(const std::string& version, const std::filesystem::path& package) {
    auto digest = hash_file_sha256(package);
    if (!digest) throw std::runtime_error(digest.error());
    UpdateManifest manifest = channel_.manifest_for(version);
    manifest.package.size = digest->bytes;
    manifest.package.sha256 = digest->sha256;
    {
      std::lock_guard lock(mutex_);
      package_ = package;
      signature_ = channel_.signer().sign(read_whole(package));
      serving_ = PackageServing::announced_length;
    }
    channel_.publish(json::dump_compact(record_json(manifest)));
    return manifest;
  }

  void serve(PackageServing serving) {
    std::lock_guard lock(mutex_);
    serving_ = serving;
  }
  // Package requests wait until release_package(), so a test can see the
  // installation before its first byte.
  void hold_package() {
    std::lock_guard lock(gate_mutex_);
    held_ = true;
  }
  void release_package() {
    {
      std::lock_guard lock(gate_mutex_);
      held_ = false;
    }
    gate_.notify_all();
  }
  void sign_package_with(std::string signature) {
    std::lock_guard lock(mutex_);
    signature_ = std::move(signature);
  }

  static std::string read_whole(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

 private:
  static constexpr std::size_t kPiece = 64 * 1024;

  void serve_package(httplib::Response& response) {
    {
      std::unique_lock gate(gate_mutex_);
      gate_.wait(gate, [this] { return !held_; });
    }
    std::lock_guard lock(mutex_);
    const std::filesystem::path package = package_;
    const std::uint64_t size = std::filesystem::file_size(package);
    switch (serving_) {
      case PackageServing::not_found:
        response.status = 404;
        return;
      case PackageServing::announced_length:
      case PackageServing::other_length: {
        const std::uint64_t announced = serving_ == PackageServing::other_length ? size + 1 : size;
        response.set_content_provider(announced, "application/octet-stream",
                                      [package, size](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                        return send_piece(package, offset, size, sink);
                                      });
        return;
      }
      case PackageServing::no_length:
      case PackageServing::one_byte_more:
      case PackageServing::early_close: {
        const PackageServing serving = serving_;
        auto sent = std::make_shared<std::uint64_t>(0);
        const std::uint64_t end = serving == PackageServing::early_close ? size - 1 : size;
        response.set_chunked_content_provider("application/octet-stream",
                                              [package, end, serving, sent](std::size_t, httplib::DataSink& sink) {
                                                if (*sent < end) {
                                                  const bool ok = send_piece(package, *sent, end, sink, sent.get());
                                                  return ok;
                                                }
                                                if (serving == PackageServing::one_byte_more) sink.write("x", 1);
                                                sink.done();
                                                return true;
                                              });
        return;
      }
    }
  }

  // One piece of the file from `offset` up to `end`.
  static bool send_piece(const std::filesystem::path& package, std::uint64_t offset, std::uint64_t end,
                         httplib::DataSink& sink, std::uint64_t* sent = nullptr) {
    if (offset >= end) return false;
    std::ifstream in(package, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(offset));
    std::string piece(static_cast<std::size_t>(std::min<std::uint64_t>(kPiece, end - offset)), '\0');
    in.read(piece.data(), static_cast<std::streamsize>(piece.size()));
    if (!sink.write(piece.data(), piece.size())) return false;
    if (sent) *sent += piece.size();
    return true;
  }

  TestChannel& channel_;
  std::filesystem::path folder_;
  std::mutex mutex_;
  std::filesystem::path package_;
  std::string signature_;
  PackageServing serving_ = PackageServing::announced_length;
  std::mutex gate_mutex_;
  std::condition_variable gate_;
  bool held_ = false;
};

}  // namespace vrl::update::testing
