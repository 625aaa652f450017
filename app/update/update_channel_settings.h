#pragma once
// The update channel this build was made with.
#include "app/update/update_channel.h"

namespace vrl::update {

// The build settings (host, public key, trusted authorities); the program's
// --update-host, --update-public-key and --update-authorities replace them
// for one run.
UpdateChannel built_in_update_channel();

}  // namespace vrl::update
