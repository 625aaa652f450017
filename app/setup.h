#pragma once
// What runs once the event loop has started, before any command is answered.
#include "app/app_handle.h"

namespace vrl::app {

// Carries an earlier build's state forward and puts right the region file
// swaps a kill cut short; a failure of either only warns.
void setup_application(AppHandle& app);

}  // namespace vrl::app
