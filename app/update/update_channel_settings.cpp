#include "app/update/update_channel_settings.h"

#include <cstdlib>

namespace vrl::update {

namespace {

UpdateChannel built_in_channel() {
  UpdateChannel channel;
  channel.host = VRL_UPDATE_HOST;
  channel.public_key = VRL_UPDATE_PUBLIC_KEY;
  channel.trusted_authorities_file = VRL_UPDATE_TRUSTED_AUTHORITIES;
  return channel;
}

}  // namespace

UpdateChannel configured_update_channel() {
  UpdateChannel channel = built_in_channel();
#if VRL_UPDATE_TEST_OVERRIDE
  if (const char* host = std::getenv("VRL_TEST_UPDATE_HOST")) {
    const char* key = std::getenv("VRL_TEST_UPDATE_PUBLIC_KEY");
    const char* authorities = std::getenv("VRL_TEST_UPDATE_AUTHORITIES");
    channel.host = host;
    channel.public_key = key ? key : "";
    channel.trusted_authorities_file = authorities ? authorities : "";
  }
#endif
  return channel;
}

}  // namespace vrl::update
