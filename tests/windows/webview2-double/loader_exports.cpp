// A WebView2 runtime double for tests under wine: our own WebView2Loader.dll with the loader's two functions the
// launcher imports, and behind them the environment, controller, web view, settings and event arguments the
// launcher's shell uses, carried out by Debian's Chromium over the DevTools protocol. Test-only: it is never
// packed into the zip and never put beside the shipped program (the tests copy the program next to it).
//
// How the browser is started: browser.hpp. What the protocol carries and where the double differs from WebView2:
// webview.hpp. On which thread and when the callbacks run: dispatcher.hpp.
//
// Every method the launcher does not use returns E_NOTIMPL (stub classes generated from the SDK header).

#include <windows.h>

#include <memory>
#include <string>
#include <thread>

#include "WebView2.h"
#include "browser.hpp"
#include "com_object.hpp"
#include "dispatcher.hpp"
#include "environment.hpp"
#include "text.hpp"

using namespace vh::webview2_double;

extern "C" HRESULT STDAPICALLTYPE GetAvailableCoreWebView2BrowserVersionString(PCWSTR, LPWSTR* version) {
  if (!version) return E_POINTER;
  *version = nullptr;
  std::string browser = environment_variable(L"VH_WEBVIEW2_DOUBLE_BROWSER");
  if (browser.empty()) browser = "/usr/bin/chromium";
  const std::wstring path = L"Z:" + widen(browser);
  if (GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES) return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
  return hand_out("0.0.0.0 double", version);
}

extern "C" HRESULT STDAPICALLTYPE CreateCoreWebView2EnvironmentWithOptions(
    PCWSTR, PCWSTR user_data_folder, ICoreWebView2EnvironmentOptions*,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
  if (!handler) return E_INVALIDARG;
  auto dispatcher = Dispatcher::for_this_thread();
  if (!dispatcher) return HRESULT_FROM_WIN32(GetLastError());
  std::wstring folder = user_data_folder ? user_data_folder : L"";
  if (folder.empty()) {
    wchar_t module[MAX_PATH];
    GetModuleFileNameW(nullptr, module, MAX_PATH);
    folder = std::wstring(module) + L".WebView2";
  }
  // Lives as long as the process: queued work may still name it.
  auto browser = std::shared_ptr<Browser>(new Browser(), [](Browser*) {});
  browser->dispatcher = dispatcher;
  auto done = Com<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>::share(handler);
  std::thread([browser, folder, done] {
    std::string error;
    const bool started = browser->start(folder, error);
    if (!started) note(error);
    browser->dispatcher->post([browser, done, started] {
      if (!started) {
        done->Invoke(HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), nullptr);
        return;
      }
      auto environment = Com<ICoreWebView2Environment>::adopt(new_environment(browser));
      done->Invoke(S_OK, environment.get());
    });
  }).detach();
  return S_OK;
}
