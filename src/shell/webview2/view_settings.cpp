// The web view set up as an application's surface rather than a browser.
#include "shell/webview2/view_settings.hpp"

#include "shell/webview2/com.hpp"
#include "shell/webview2/notice_panel.hpp"

namespace vh::shell::webview2 {

void set_up_for_application(ICoreWebView2Controller* controller, ICoreWebView2* webview) {
  // The page's own background until it draws: no white flash at start or on a reload.
  if (auto colours = Com<ICoreWebView2Controller>::share(controller).query<ICoreWebView2Controller2>(
          IID_ICoreWebView2Controller2)) {
    colours->put_DefaultBackgroundColor(COREWEBVIEW2_COLOR{255, kBackgroundRed, kBackgroundGreen, kBackgroundBlue});
  }
  Com<ICoreWebView2Settings> settings;
  if (FAILED(webview->get_Settings(settings.put())) || !settings) return;
  settings->put_IsScriptEnabled(TRUE);
  settings->put_IsWebMessageEnabled(TRUE);
  settings->put_AreDefaultScriptDialogsEnabled(TRUE);
  // Zoom by Ctrl with the wheel or with plus and minus is off; pinch zoom as well, where the runtime has it.
  settings->put_IsZoomControlEnabled(FALSE);
  if (auto pinch = settings.query<ICoreWebView2Settings5>(IID_ICoreWebView2Settings5)) {
    pinch->put_IsPinchZoomEnabled(FALSE);
  }
  // No address bubble at the bottom when the pointer is over a link.
  settings->put_IsStatusBarEnabled(FALSE);
#ifdef NDEBUG
  settings->put_AreDefaultContextMenusEnabled(FALSE);
  settings->put_AreDevToolsEnabled(FALSE);
  // The browser's own keys (F5 and Ctrl+R reload, Ctrl+P print, Ctrl+F find, Alt+Left back, ...) are not the
  // launcher's; the page's own key handlers still get every key.
  if (auto keys = settings.query<ICoreWebView2Settings3>(IID_ICoreWebView2Settings3)) {
    keys->put_AreBrowserAcceleratorKeysEnabled(FALSE);
  }
#endif
}

}  // namespace vh::shell::webview2
