// How DevTools' words become WebView2's: a paused request's resource type, a finished top-level navigation, and
// the headers a WebResourceRequested handler puts in its response. Pure functions, tested on their own.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "WebView2.h"

namespace vh::webview2_double {

/** The WebView2 context of a DevTools resource type ("Document", "XHR", ...); OTHER for any other. */
COREWEBVIEW2_WEB_RESOURCE_CONTEXT resource_context(const std::string& type);

/** What NavigationCompleted says of a top-level document. */
struct NavigationResult {
  bool success;
  COREWEBVIEW2_WEB_ERROR_STATUS status;
};
/**
 * A document load succeeded unless an error page stands in for it or the page's handler answered it with an HTTP
 * error (400 or above; 0 when no handler answered). The error page does not say which network error it stands
 * for, so every failure but a 401 is UNKNOWN.
 */
NavigationResult navigation_result(bool error_page, int handler_status);

/** "Name: value" lines (CRLF or LF) as the protocol's header list; lines without a name are left out. */
nlohmann::json header_list(const std::string& headers);

}  // namespace vh::webview2_double
