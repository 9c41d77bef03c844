/*
 * Starts a headless browser from a Windows process under wine and connects to it over DevTools, so
 * that it can take the place of WebView2. Starting prepares the profile on disk, launches the
 * browser through a Unix shell, polls until its DevTools address is known and then opens the
 * connection, whose events go to the owner's callbacks. Closing asks the browser to end and kills
 * it if it does not. A separate page script supplies chrome.webview on top of a DevTools binding.
 */
#include "browser.hpp"

#include <winhttp.h>

#include <cstdio>
#include <cstdlib>
#include <utility>

#include "text.hpp"

namespace vh::webview2_double {

using Json = nlohmann::json;

namespace {

/** "PORT\n/devtools/browser/ID" from the browser's /json/version on `port`, or empty while it does not answer. */
std::string browser_path_on(int port) {
  std::string body;
  HINTERNET session = WinHttpOpen(L"vh-webview2-double", WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME,
                                  WINHTTP_NO_PROXY_BYPASS, 0);
  HINTERNET connection = session ? WinHttpConnect(session, L"127.0.0.1", static_cast<INTERNET_PORT>(port), 0) : nullptr;
  HINTERNET request = connection ? WinHttpOpenRequest(connection, L"GET", L"/json/version", nullptr, WINHTTP_NO_REFERER,
                                                      WINHTTP_DEFAULT_ACCEPT_TYPES, 0)
                                 : nullptr;
  if (request && WinHttpSendRequest(request, WINHTTP_NO_ADDITIONAL_HEADERS, 0, nullptr, 0, 0, 0) &&
      WinHttpReceiveResponse(request, nullptr)) {
    char buffer[4096];
    DWORD read = 0;
    while (WinHttpReadData(request, buffer, sizeof buffer, &read) && read > 0) body.append(buffer, read);
  }
  // Closed from the request up to the session, the reverse of their opening; a step that failed
  // left its handle null.
  for (HINTERNET handle : {request, connection, session}) {
    if (handle) WinHttpCloseHandle(handle);
  }
  // Parsing without exceptions turns an empty or broken body into a value that is no object, which
  // ends as an empty result, and the caller simply asks again.
  const Json version = Json::parse(body, nullptr, false);
  const std::string url = version.is_object() ? version.value("webSocketDebuggerUrl", "") : "";
  const auto path = url.find("/devtools/");
  return path == std::string::npos ? std::string() : std::to_string(port) + "\n" + url.substr(path);
}

}  // namespace

std::string webview_script() {
  // Does nothing where the binding is absent or chrome.webview already exists, so a second run in
  // the same page is harmless. Messages leave as JSON text through the binding; the kDeliver
  // function brings data in as a "message" event. JSON.stringify gives undefined for a function or
  // undefined itself, hence the TypeError.
  return std::string(R"JS((() => {
  const post = globalThis[')JS") + kBinding + R"JS('];
  if (typeof post !== 'function' || (globalThis.chrome && globalThis.chrome.webview)) return;
  const target = new EventTarget();
  const webview = Object.freeze({
    postMessage(message) {
      const json = JSON.stringify(message);
      if (json === undefined) throw new TypeError('chrome.webview.postMessage: the message is not JSON');
      post(json);
    },
    addEventListener: (type, listener, options) => target.addEventListener(type, listener, options),
    removeEventListener: (type, listener, options) => target.removeEventListener(type, listener, options),
  });
  if (!globalThis.chrome) globalThis.chrome = {};
  Object.defineProperty(globalThis.chrome, 'webview', { value: webview, enumerable: true });
  Object.defineProperty(globalThis, ')JS" + kDeliver + R"JS(', {
    value: (data) => { target.dispatchEvent(new MessageEvent('message', { data })); },
  });
})();)JS";
}

bool Browser::start(const std::wstring& user_data_folder, std::string& error) {
  profile_windows = user_data_folder + L"\\EBWebView";
  CreateDirectoryW(user_data_folder.c_str(), nullptr);
  CreateDirectoryW(profile_windows.c_str(), nullptr);
  profile = unix_path(profile_windows);
  if (profile.empty()) {
    error = "the WebView2 double runs under wine only (no Linux path for the user-data folder)";
    return false;
  }
  // Must come before the launch, since the browser reads its preferences when it starts.
  allow_third_party_cookies();
  const std::wstring port_file = profile_windows + L"\\DevToolsActivePort";
  // A port file left by an earlier run would be taken for this browser's announcement and lead to
  // a dead port.
  DeleteFileW(port_file.c_str());
  std::string browser = environment_variable(L"VH_WEBVIEW2_DOUBLE_BROWSER");
  if (browser.empty()) browser = "/usr/bin/chromium";
  std::string port = environment_variable(L"VH_DEVTOOLS_PORT");
  // Port 0 lets the browser choose a free port, which it then reports in the port file.
  if (port.empty()) port = "0";
  const std::string trust = environment_variable(L"VH_WEBVIEW2_DOUBLE_TRUST");
  // Chromium refuses to run as root with its sandbox, so the shell puts --no-sandbox into its
  // arguments for user id 0 only, and "$@" passes on that flag or nothing. Values that vary go
  // through shell_quote to stay one word each.
  const std::string command =
      "if [ \"$(id -u)\" = 0 ]; then set -- --no-sandbox; fi; exec " + shell_quote(browser) +
      " \"$@\" --headless=new --remote-debugging-port=" + shell_quote(port) +
      " --user-data-dir=" + shell_quote(profile) +
      " --no-first-run --no-default-browser-check --disable-background-networking --disable-component-update"
      " --disable-sync --disable-quic --password-store=basic --window-size=1280,800"
      " --disable-features=LocalNetworkAccessChecks" +
      (trust.empty() ? std::string() : " --ignore-certificate-errors-spki-list=" + shell_quote(trust)) + " about:blank >" +
      shell_quote(profile + "/chromium.log") + " 2>&1";
  // The script sits between double quotes for the Windows split of the command line; it holds no backslash.
  std::wstring script = widen(command);
  std::wstring escaped = L"Z:\\usr\\bin\\sh -c \"";
  for (wchar_t c : script) escaped += c == L'"' ? std::wstring(L"\\\"") : std::wstring(1, c);
  escaped += L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  if (!CreateProcessW(nullptr, escaped.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info)) {
    error = "cannot start the browser (error " + std::to_string(GetLastError()) + ")";
    return false;
  }
  CloseHandle(info.hThread);
  process = info.hProcess;
  note("started " + browser + " with profile " + profile);

  // The browser writes its port and path into the profile once it listens on a port of its choice; on a port
  // given to it, its /json/version names the path.
  const int fixed_port = std::atoi(port.c_str());
  std::string announced;
  // 1200 turns of 100 ms make the 120 s named in the error below; a browser that ends early stops
  // the wait at once.
  for (int i = 0; i < 1200 && announced.empty(); ++i) {
    Sleep(100);
    if (WaitForSingleObject(process, 0) == WAIT_OBJECT_0) {
      error = "the browser ended at once; see " + profile + "/chromium.log";
      return false;
    }
    if (fixed_port > 0) {
      // Asked on every fifth turn, about twice a second, because each try opens a whole HTTP
      // session.
      if (i % 5 == 0) announced = browser_path_on(fixed_port);
      continue;
    }
    // Full sharing lets the browser go on writing or replacing the file while it is read here.
    HANDLE file = CreateFileW(port_file.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) continue;
    char buffer[512];
    DWORD read = 0;
    ReadFile(file, buffer, sizeof buffer - 1, &read, nullptr);
    CloseHandle(file);
    std::string text(buffer, read);
    // A file caught half written lacks the line break or the path, and is read again on the next
    // turn.
    if (text.find('\n') != std::string::npos && text.find("/devtools/") != std::string::npos) announced = text;
  }
  if (announced.empty()) {
    error = "the browser did not open its DevTools port in 120 s; see " + profile + "/chromium.log";
    return false;
  }
  // atoi stops at the line break, so "9222\n/devtools/browser/ab" gives 9222 here and the path
  // from the rest.
  const int devtools_port = std::atoi(announced.c_str());
  std::string path = announced.substr(announced.find('\n') + 1);
  while (!path.empty() && (path.back() == '\n' || path.back() == '\r')) path.pop_back();
  note("DevTools on 127.0.0.1:" + std::to_string(devtools_port) + path);
  // The callbacks hold this object's address, so it must stay in place while the connection lives.
  // on_event and on_closed are looked up at each call and may be unset.
  devtools = std::make_unique<DevTools>(
      [dispatcher = dispatcher](std::function<void()> work) { dispatcher->post(std::move(work)); },
      [this](const std::string& method, const Json& params, const std::string& session) {
        if (on_event) on_event(method, params, session);
      },
      [this] {
        if (on_closed) on_closed();
      });
  return devtools->connect(devtools_port, widen(path), error);
}

/**
 * WebView2 keeps third-party cookies on by default (the service's session cookie then reaches the page's calls
 * from another site); headless Chromium blocks them unless its profile says otherwise.
 */
void Browser::allow_third_party_cookies() {
  const std::wstring folder = profile_windows + L"\\Default";
  const std::wstring file = folder + L"\\Preferences";
  CreateDirectoryW(folder.c_str(), nullptr);
  std::string text;
  if (FILE* in = _wfopen(file.c_str(), L"rb")) {
    char buffer[65536];
    for (std::size_t read; (read = std::fread(buffer, 1, sizeof buffer, in)) > 0;) text.append(buffer, read);
    std::fclose(in);
  }
  Json preferences = Json::parse(text, nullptr, false);
  // A missing or unreadable file starts from an empty object; otherwise the other settings are
  // kept and only the cookie mode changes.
  if (!preferences.is_object()) preferences = Json::object();
  preferences["profile"]["cookie_controls_mode"] = 0;
  if (FILE* out = _wfopen(file.c_str(), L"wb")) {
    const std::string written = preferences.dump();
    std::fwrite(written.data(), 1, written.size(), out);
    std::fclose(out);
  }
}

void Browser::close() {
  if (closing) return;
  // Set before the blocking call, so that a further call to close returns at once instead of
  // asking twice.
  closing = true;
  if (devtools && devtools->connected()) devtools->call_blocking("Browser.close", Json::object(), {}, 5000);
  // Waits even when no connection was made, so a browser whose start failed halfway is ended here
  // too.
  if (process && WaitForSingleObject(process, 15000) != WAIT_OBJECT_0) {
    note("the browser did not end in 15 s");
    TerminateProcess(process, 1);
  }
}

}  // namespace vh::webview2_double
