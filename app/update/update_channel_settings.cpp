/*
 * Fills host, key and authorities from the build's macros; the time limits keep their defaults.
 */
#include "app/update/update_channel_settings.h"

namespace vrl::update {

UpdateChannel built_in_update_channel() {
  UpdateChannel channel;
  channel.host = VRL_UPDATE_HOST;
  channel.public_key = VRL_UPDATE_PUBLIC_KEY;
  channel.trusted_authorities_file = VRL_UPDATE_TRUSTED_AUTHORITIES;
  return channel;
}

}  // namespace vrl::update
