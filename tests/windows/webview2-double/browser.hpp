// How Chromium is started. Like the real runtime starts its browser process: CreateCoreWebView2EnvironmentWith-
// Options starts `/usr/bin/chromium` (VH_WEBVIEW2_DOUBLE_BROWSER names another) as a Linux program, through
// CreateProcessW on "Z:\usr\bin\sh -c ...", with
//   --headless=new --remote-debugging-port=$VH_DEVTOOLS_PORT (0, Chromium's choice, when unset)
//   --user-data-dir=<the launcher's user-data folder>/EBWebView   (so cookies survive a restart)
//   --no-first-run --disable-background-networking --disable-component-update --disable-sync --disable-quic
//   --password-store=basic, --disable-features=LocalNetworkAccessChecks (the page, from a name that resolves
//   nowhere, calls the stand-in on the loopback, which Chromium would ask a user to allow; the real service is
//   public), and --no-sandbox when it runs as root. The profile's preferences allow third-party cookies, as
//   WebView2 does by default (headless Chromium blocks them);
//   --ignore-certificate-errors-spki-list=$VH_WEBVIEW2_DOUBLE_TRUST when set: Chromium on Linux does not take the
//   development CA from the host's store (WinHTTP under wine does), so the tests name the CA's key hash there.
// It reads the port from the profile's DevToolsActivePort and talks to the browser over WinHTTP's WebSocket. The
// browser's output goes to <user-data folder>/EBWebView/chromium.log. Controller::Close closes the browser
// (Browser.close, so its cookies reach the disk) and waits for it, at most 15 s.
#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "devtools.hpp"
#include "dispatcher.hpp"

namespace vh::webview2_double {

/** The page's side of window.chrome.webview: the Runtime binding it posts through, and the function it is told by. */
inline constexpr char kBinding[] = "__vhWebView2Post";
inline constexpr char kDeliver[] = "__vhWebView2Deliver";

/** window.chrome.webview for every document, before its own scripts. */
std::string webview_script();

/** One Chromium process and its DevTools connection, for one environment. */
struct Browser {
  using Json = nlohmann::json;

  std::shared_ptr<Dispatcher> dispatcher;
  std::unique_ptr<DevTools> devtools;
  HANDLE process = nullptr;
  std::string profile;           // Linux path of the Chromium profile
  std::wstring profile_windows;  // the same, for Windows file calls
  std::function<void(const std::string&, const Json&, const std::string&)> on_event;  // UI thread
  std::function<void()> on_closed;                                                    // UI thread
  bool closing = false;

  /** Starts Chromium and connects; false with `error` set. Runs on a worker thread. */
  bool start(const std::wstring& user_data_folder, std::string& error);
  /** Ends the browser the way it flushes its profile; bounded. UI thread. */
  void close();

 private:
  void allow_third_party_cookies();
};

}  // namespace vh::webview2_double
