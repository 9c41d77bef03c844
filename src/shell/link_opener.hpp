// The page-side half of the link opener, placed into every page load ahead of the page's own script.
#pragma once

#include <string_view>

namespace vh::shell {

/** Name of the message handler the script posts taken-over addresses to. */
inline constexpr std::string_view kLinkOpenerHandler = "vhOpenLink";

/**
 * Source of the document-start script. It posts each taken-over address to
 * window.webkit.messageHandlers[kLinkOpenerHandler] (WebKitGTK) or as {openLink: address} through
 * window.chrome.webview.postMessage (WebView2).
 */
std::string_view link_opener_script();

}  // namespace vh::shell
