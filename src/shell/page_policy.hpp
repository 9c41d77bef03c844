// Who may drive the host, and where the web view may go: the one rule every shell applies.
#pragma once

#include <string_view>

namespace vh::shell {

/**
 * True only when `origin_or_url` (an origin such as "app://main", or a whole URL) has exactly the scheme,
 * host and port of `page_origin` (the page's own origin). Scheme and host compare without regard to ASCII
 * letter case, a port equal to the scheme's default counts as no port, and user information is not part of
 * an origin. Anything malformed (no "//", an empty host, a bad port, spaces, control characters, a
 * backslash, a percent sign in the host, the opaque origin "null") is not ours.
 */
bool is_page_origin(std::string_view page_origin, std::string_view origin_or_url);

/** What a shell does with a navigation of the web view or a request for a new window. */
enum class NavigationDecision {
  allow,            // our own page: let it load (for a new window: nothing to open, no second window)
  open_in_browser,  // an http or https address: cancel it here, hand it to the link opener's checks
  drop,             // anything else (file, data, javascript, about, custom schemes): cancel, open nothing
};

NavigationDecision decide_navigation(std::string_view page_origin, std::string_view target_url);

/** The text every caller that is not our page's top frame gets instead of a command's answer. */
inline constexpr std::string_view kForeignCallerRefusal =
    "refused: only the launcher's own page may call host commands";

}  // namespace vh::shell
