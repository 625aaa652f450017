#pragma once
// An HTTPS server on 127.0.0.1 for tests of the HTTPS client's callers. It
// makes its own certificate authority and a certificate for 127.0.0.1 at
// start, so nothing leaves the machine and no key is kept in the repository.
#include <httplib.h>

#include <memory>
#include <string>
#include <thread>

#include "platform/test_support/test_support.h"

namespace vrl::testing {

class LoopbackHttpsServer {
 public:
  LoopbackHttpsServer();
  ~LoopbackHttpsServer();
  LoopbackHttpsServer(const LoopbackHttpsServer&) = delete;
  LoopbackHttpsServer& operator=(const LoopbackHttpsServer&) = delete;

  // Register handlers here before start().
  httplib::Server& routes();
  // Listens on a free port of 127.0.0.1 and serves on a thread of its own.
  void start();
  // "https://127.0.0.1:<port>"
  std::string base_url() const;
  // The authority's certificate (PEM), for HttpsSettings::trusted_authorities_file.
  std::string authority_file() const;

 private:
  TempDir folder_;
  std::unique_ptr<httplib::SSLServer> server_;
  std::thread serving_;
  int port_ = 0;
};

}  // namespace vrl::testing
