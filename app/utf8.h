#pragma once
#include "platform/utf8.h"

namespace vrl::app {

using vrl::is_valid_utf8;

}  // namespace vrl::app
