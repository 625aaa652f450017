#pragma once
// The whole of a buffer written to an open file, across short writes and
// interruptions.
#include <string_view>

#include "platform/result.h"

namespace vrl::update {

// A failure is the system's text.
Status write_all(int fd, std::string_view bytes);

}  // namespace vrl::update
