#pragma once
// Standard base64 (RFC 4648: A-Z, a-z, 0-9, "+", "/") with "=" padding
// required, and nothing before, between or after the characters.
#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/result.h"

namespace vrl {

// The decoded bytes, or the decoder's message. `position` is where `text`
// starts in a longer text decoded piece by piece (pieces of a multiple of 4
// characters); messages count characters from there.
Result<std::vector<std::uint8_t>> decode_base64_padded(std::string_view text, std::size_t position = 0);
// The same into `bytes`, whose storage is reused: a long text decoded block by
// block needs one buffer, not one per block. A block that `more_follows`
// may not end in padding.
Status decode_base64_padded_into(std::string_view text, std::vector<std::uint8_t>& bytes, std::size_t position = 0,
                                 bool more_follows = false);

}  // namespace vrl
