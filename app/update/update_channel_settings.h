#pragma once
// The update channel this build uses.
#include "app/update/update_channel.h"

namespace vrl::update {

// The build settings (host, public key, trusted authorities). Builds made
// for tests let VRL_TEST_UPDATE_HOST, VRL_TEST_UPDATE_PUBLIC_KEY and
// VRL_TEST_UPDATE_AUTHORITIES point them at a test channel; other builds
// never read those.
UpdateChannel configured_update_channel();

}  // namespace vrl::update
