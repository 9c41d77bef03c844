// Which addresses the host hands to the desktop's default handler.
#pragma once

#include <string>
#include <string_view>

#include "util/result.hpp"

namespace vh::bridge {

/** The scheme of an absolute address, lower-cased ("" when the text has none). */
std::string scheme_of(std::string_view address);

/**
 * Accepts only an absolute http or https address with a host, and nothing with spaces or control characters
 * in it: the address goes to another program, which must see exactly one well-formed web address.
 */
Result<void> check_web_address(std::string_view address);

/** The link opener's rule: web addresses as above, and mailto: and tel: addresses. */
Result<void> check_link_address(std::string_view address);

}  // namespace vh::bridge
