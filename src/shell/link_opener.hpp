// The page-side half of the link opener, placed into every load of the page ahead of the page's own script.
#pragma once

#include <string_view>

namespace vh::shell {

/**
 * Source of a JavaScript function expression taking one argument, `openLink(url)`, the shell's way of handing
 * an address to the host. Each shell places `(SOURCE)(itsOpenLink);` into the page's top frame at document
 * start, so the click rules are the same whatever carries the address.
 */
std::string_view link_opener_script();

}  // namespace vh::shell
