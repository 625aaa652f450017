// A NeoForge Maven repository on loopback HTTPS for the page's end-to-end
// tests: every version's installer is the fake installer, with its SHA-256.
// Prints "VRL repository: <base url> <authority file>", then "VRL installer
// served" for every installer download, and serves until its standard input
// ends.
#include <iostream>
#include <string>

#include "platform/digest.h"
#include "platform/test_support/loopback_https_server.h"
#include "platform/test_support/test_support.h"

int main() {
  const std::string installer = vrl::testing::read_file(VRL_FAKE_INSTALLER_JAR);
  const std::string checksum = vrl::digest::sha256_hex(installer) + "  installer.jar\n";
  vrl::testing::LoopbackHttpsServer server;
  server.routes().Get(R"(/releases/net/neoforged/neoforge/[^/]+/neoforge-[^/]+-installer\.jar(\.sha256|\.sha1)?)",
                      [&](const httplib::Request& request, httplib::Response& response) {
                        const std::string suffix = request.matches[1];
                        if (suffix == ".sha1") {
                          response.status = 404;
                        } else if (suffix == ".sha256") {
                          response.set_content(checksum, "text/plain");
                        } else {
                          response.set_content(installer, "application/java-archive");
                          std::cout << "VRL installer served" << std::endl;
                        }
                      });
  server.start();
  std::cout << "VRL repository: " << server.base_url() << ' ' << server.authority_file() << std::endl;
  for (std::string line; std::getline(std::cin, line);) {
  }
  return 0;
}
