// Standard base64 (RFC 4648 alphabet, "=" padding), read strictly: the form the update feed carries signatures in.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vh::selfupdate {

/**
 * The bytes `text` encodes, or nothing when it is not canonical base64: a length that is not a multiple of 4,
 * a character outside the alphabet, padding anywhere but at the end, or bits left over in the last group.
 */
std::optional<std::string> decode_base64(std::string_view text);

}  // namespace vh::selfupdate
