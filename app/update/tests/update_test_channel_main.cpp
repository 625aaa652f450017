// A signed update channel offering 1.0.0-beta.4, for the page's end-to-end
// tests: its package holds a stand-in updater (a script that records how it
// was started, or one that cannot start) and is served once the test writes
// "release" on standard input. Prints one JSON line telling the program
// where the channel is; ends when standard input closes.
//   vrl_update_test_channel <folder> recording|unstartable
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <string>

#include "app/update/tests/update_release_fixture.h"
#include "platform/json_io.h"

int main(int argc, char** argv) {
  using namespace vrl::update::testing;
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s <folder> recording|unstartable\n", argv[0]);
    return 2;
  }
  const std::filesystem::path folder = argv[1];
  const std::string mode = argv[2];
  const std::filesystem::path record = folder / "bootstrap-record.txt";
  TestChannel channel;
  TestRelease release(channel, folder);
  channel.start();
  const std::string updater = mode == "unstartable" ? unstartable_bootstrap() : recording_bootstrap(record);
  release.publish("1.0.0-beta.4", "MZ new relief lab " + std::string(2 << 20, 'p'), updater);
  release.hold_package();

  const vrl::update::UpdateChannel where = channel.channel();
  vrl::json::Json line = vrl::json::Json::object();
  line["host"] = where.host;
  line["publicKey"] = where.public_key;
  line["authorities"] = where.trusted_authorities_file;
  line["record"] = record.string();
  std::cout << vrl::json::dump_compact(line) << std::endl;

  std::string command;
  while (std::getline(std::cin, command)) {
    if (command == "release") release.release_package();
  }
  release.release_package();
  return 0;
}
