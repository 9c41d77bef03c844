// What a shell does when a process behind its web view ends: one rule for every shell, and the notice's texts.
#pragma once

#include <string_view>

namespace vh::shell {

/** Which process ended. */
enum class ViewProcessEnd {
  page_renderer,  // the process that ran the page's document (WebKit's web process, WebView2's main-frame renderer)
  browser,        // the process the whole web view depends on (WebView2's browser process): the view is gone
  other,          // a helper the web view restarts itself (GPU, utility, a sub-frame's renderer)
};

enum class ViewFailureAction {
  ignore,        // the web view recovers by itself; the page is untouched
  offer_reload,  // the notice with its reload button in place of the page
  remake_view,   // a new web view in the same window, loading the page again
  fail_start,    // the window closes and the program ends with the start-up failure status
};

/**
 * `page_loaded`: the current web view has shown the page at least once. A view that never showed it is of no
 * use to anyone, so an ending before then is a start-up failure; a view made again counts afresh, which also
 * keeps a browser that dies at every start from being made again forever.
 */
ViewFailureAction on_view_process_end(ViewProcessEnd ended, bool page_loaded);

/** The notice in place of the page once its process has ended, and the button that loads the page again. */
inline constexpr std::string_view kPageStoppedNotice = "La page du lanceur s'est arrêtée de manière inattendue.";
inline constexpr std::string_view kReloadLabel = "Recharger";

}  // namespace vh::shell
