// The web view set up as an application's surface rather than a browser: the page's background, scripts and
// web messages on; zoom, the status bubble and (in release builds) the browser's menus, keys and tools off.
#pragma once

#include <windows.h>

#include "WebView2.h"

namespace vh::shell::webview2 {

void set_up_for_application(ICoreWebView2Controller* controller, ICoreWebView2* webview);

}  // namespace vh::shell::webview2
