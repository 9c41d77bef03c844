// The environment the loader hands out: one browser, and the controllers made on its page.
#pragma once

#include <memory>

#include "WebView2.h"
#include "browser.hpp"

namespace vh::webview2_double {

/** A new environment over a started browser, with one reference for the caller. */
ICoreWebView2Environment* new_environment(std::shared_ptr<Browser> browser);

}  // namespace vh::webview2_double
