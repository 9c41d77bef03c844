// The page-side half of the link opener, placed into every page load ahead of the page's own script.
#pragma once

#include <string_view>

namespace vh::shell {

/** Name of the message handler the script posts taken-over addresses to (WebKitGTK). */
inline constexpr std::string_view kLinkOpenerHandler = "vhOpenLink";

/**
 * The click rules alone: source of a JavaScript function expression taking one argument, `openLink(url)`,
 * the shell's way of handing an address to the host. A shell that carries addresses its own way places
 * `(SOURCE)(itsOpenLink);` into the page's top frame at document start.
 */
std::string_view link_opener_function();

/**
 * Source of a complete document-start script: the rules above over whichever channel the web view has. It
 * posts each taken-over address to window.webkit.messageHandlers[kLinkOpenerHandler] (WebKitGTK) or as
 * {openLink: address} through window.chrome.webview.postMessage (WebView2).
 */
std::string_view link_opener_script();

}  // namespace vh::shell
