// A WebView2 runtime double for tests under wine: our own WebView2Loader.dll with the loader's two functions the
// launcher imports, and behind them the environment, controller, web view, settings and event arguments the
// launcher's shell uses, carried out by Debian's Chromium over the DevTools protocol. Test-only: it is never
// packed into the zip and never put beside the shipped program (the tests copy the program next to it).
//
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
//
// What the protocol carries:
// - Requests matching AddWebResourceRequestedFilter are paused (Fetch domain) and given to WebResourceRequested;
//   the response the handler puts (stream, status, reason, headers) is the answer. No response: the request
//   goes on to the network.
// - Every top-level document request is paused first for NavigationStarting; put_Cancel(TRUE) fails the
//   request as aborted, so the current document stays.
// - window.chrome.webview (postMessage, addEventListener/removeEventListener('message')) is a document-start
//   script over a Runtime binding; PostWebMessageAsJson dispatches a MessageEvent whose data is the JSON value.
// - NavigationCompleted: the top document's Page.loadEventFired completes the navigation its NavigationStarting
//   began (same NavigationId); IsSuccess is FALSE when an error page stands in for the document (frameNavigated
//   with an unreachableUrl) or the page's handler answered it with status 400 or above. A cancelled navigation
//   completes at once, later, with OPERATION_CANCELED.
// - ExecuteScript is Runtime.evaluate in the top frame; AddScriptToExecuteOnDocumentCreated is
//   Page.addScriptToEvaluateOnNewDocument (every frame, every document, before the page's scripts).
// - NewWindowRequested: new windows are held before they load (browser-wide auto-attach, waiting for the
//   debugger) and matched with the opener's Page.windowOpen; handled closes the window unloaded, otherwise it
//   runs as a window of its own.
// - ProcessFailed: Inspector.targetCrashed is RENDER_PROCESS_EXITED; the end of the DevTools connection while
//   the view is open is BROWSER_PROCESS_EXITED.
// Every completion handler and event runs on the thread that created the environment, from its message loop
// (a message-only window of the double), never inside the call that caused it, and never inside another one: a
// message loop run by a handler (a modal dialog, a wait that pumps messages) runs no callback of the double.
//
// Where the double differs from WebView2:
// - NavigationStarting fires for navigations that request a document from the network or the page's filter:
//   not for about:blank, data:, javascript: URLs, same-document navigations or pages from the back/forward
//   cache. IsUserInitiated is always FALSE, and request headers are not offered.
// - NavigationCompleted's WebErrorStatus is UNKNOWN for every failure but a cancelled navigation and a 401 (the
//   error page does not say which network error it stands for).
// - Only the top frame's messages reach CoreWebView2's WebMessageReceived (as in WebView2, where a frame's go to
//   CoreWebView2Frame, which the double does not offer); Source is the sending document's URL.
// - The browser is headless: the launcher's window stays empty and the page is seen over DevTools (screenshots).
//   Bounds set the headless window's size; visibility, focus and zoom settings are only recorded; the DevTools
//   stay enabled whatever AreDevToolsEnabled says, since the tests drive the page through them. Script dialogs
//   are accepted at once. Accelerator keys, status bar and context menus are recorded, not acted on: every
//   setting put is a line "setting <Name> TRUE|FALSE" in VH_WEBVIEW2_DOUBLE_LOG, for the tests to read, and
//   every MoveFocus a line "move focus PROGRAMMATIC|NEXT|PREVIOUS".
// - Cross-site frames run in processes of their own, which the double does not attach: the document-start
//   scripts and chrome.webview reach same-process frames only.
// - One browser per environment; the real runtime shares one per user-data folder.
// Every method the launcher does not use returns E_NOTIMPL (stub classes generated from the SDK header).
#include <windows.h>
#include <objbase.h>
#include <winhttp.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <thread>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "WebView2.h"
#include "devtools.hpp"
#include "webview2_stubs.h"

namespace vh::webview2_double {
namespace {

using Json = nlohmann::json;

// ---------------------------------------------------------------------------------------------------------------
// Text, logging

std::string narrow(const wchar_t* text) {
  if (!text || !*text) return {};
  const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(size > 0 ? size - 1 : 0), '\0');
  if (size > 1) WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), size, nullptr, nullptr);
  return out;
}

std::wstring widen(const std::string& text) {
  if (text.empty()) return {};
  const int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size);
  return out;
}

/** A copy the caller frees with CoTaskMemFree, as WebView2's getters hand out text. */
HRESULT hand_out(const std::string& text, LPWSTR* out) {
  if (!out) return E_POINTER;
  const std::wstring wide = widen(text);
  auto* copy = static_cast<wchar_t*>(CoTaskMemAlloc((wide.size() + 1) * sizeof(wchar_t)));
  if (!copy) return E_OUTOFMEMORY;
  std::copy(wide.begin(), wide.end(), copy);
  copy[wide.size()] = L'\0';
  *out = copy;
  return S_OK;
}

std::string environment_variable(const wchar_t* name) {
  wchar_t value[2048];
  const DWORD size = GetEnvironmentVariableW(name, value, 2048);
  return size > 0 && size < 2048 ? narrow(value) : std::string();
}

/** VH_WEBVIEW2_DOUBLE_LOG names a file that gets one line per notable step (set-up, failures). */
void note(const std::string& line) {
  static std::mutex mutex;
  const std::string path = environment_variable(L"VH_WEBVIEW2_DOUBLE_LOG");
  if (path.empty()) return;
  std::lock_guard lock(mutex);
  if (FILE* file = _wfopen(widen(path).c_str(), L"ab")) {
    std::fprintf(file, "webview2-double: %s\n", line.c_str());
    std::fclose(file);
  }
}

/** The Linux path of a Windows path (wine's kernel32 knows it); empty when not under wine. */
std::string unix_path(const std::wstring& windows_path) {
  using Convert = char*(CDECL*)(LPCWSTR);
  static const auto convert = reinterpret_cast<Convert>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
  if (!convert) return {};
  char* path = convert(windows_path.c_str());
  if (!path) return {};
  std::string out(path);
  HeapFree(GetProcessHeap(), 0, path);
  return out;
}

std::string shell_quote(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

std::string base64(const std::string& data) {
  static constexpr char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((data.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 2 < data.size(); i += 3) {
    const unsigned v = (static_cast<unsigned char>(data[i]) << 16) | (static_cast<unsigned char>(data[i + 1]) << 8) |
                       static_cast<unsigned char>(data[i + 2]);
    out += {kDigits[v >> 18], kDigits[(v >> 12) & 63], kDigits[(v >> 6) & 63], kDigits[v & 63]};
  }
  if (i + 1 == data.size()) {
    const unsigned v = static_cast<unsigned char>(data[i]) << 16;
    out += {kDigits[v >> 18], kDigits[(v >> 12) & 63], '=', '='};
  } else if (i + 2 == data.size()) {
    const unsigned v = (static_cast<unsigned char>(data[i]) << 16) | (static_cast<unsigned char>(data[i + 1]) << 8);
    out += {kDigits[v >> 18], kDigits[(v >> 12) & 63], kDigits[(v >> 6) & 63], '='};
  }
  return out;
}

/** WebView2's filter wildcards: '*' any run of characters, '?' one character. */
bool wildcard_match(const char* pattern, const char* text) {
  for (; *pattern; ++pattern, ++text) {
    if (*pattern == '*') {
      for (const char* rest = text;; ++rest) {
        if (wildcard_match(pattern + 1, rest)) return true;
        if (!*rest) return false;
      }
    }
    if (!*text || (*pattern != '?' && *pattern != *text)) return false;
  }
  return !*text;
}

// ---------------------------------------------------------------------------------------------------------------
// COM plumbing

/** IUnknown for one object answering a set of interface ids with the given pointer. */
template <typename Self, typename Main>
class Unknown : public Main {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (IsEqualIID(iid, IID_IUnknown) || static_cast<Self*>(this)->answers(iid)) {
      *out = static_cast<Main*>(this);
      this->AddRef();
      return S_OK;
    }
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --references_;
    if (left == 0) delete static_cast<Self*>(this);
    return left;
  }

 protected:
  virtual ~Unknown() = default;

 private:
  std::atomic<ULONG> references_{1};
};

template <typename T>
class Ref {
 public:
  Ref() = default;
  explicit Ref(T* object, bool add = true) : object_(object) {
    if (object_ && add) object_->AddRef();
  }
  Ref(const Ref& other) : Ref(other.object_) {}
  Ref& operator=(Ref other) {
    std::swap(object_, other.object_);
    return *this;
  }
  ~Ref() {
    if (object_) object_->Release();
  }
  T* get() const { return object_; }
  T* operator->() const { return object_; }
  explicit operator bool() const { return object_ != nullptr; }

 private:
  T* object_ = nullptr;
};

/** The handlers of one event, by registration token. */
template <typename Handler>
class EventList {
 public:
  HRESULT add(Handler* handler, EventRegistrationToken* token) {
    if (!handler) return E_INVALIDARG;
    if (!token) return E_POINTER;
    token->value = ++next_;
    handlers_.emplace_back(token->value, Ref<Handler>(handler));
    return S_OK;
  }
  HRESULT remove(EventRegistrationToken token) {
    std::erase_if(handlers_, [&](const auto& entry) { return entry.first == token.value; });
    return S_OK;
  }
  template <typename... Args>
  void raise(Args... args) {
    const auto copy = handlers_;  // a handler may remove itself
    for (const auto& entry : copy) entry.second->Invoke(args...);
  }
  bool empty() const { return handlers_.empty(); }

 private:
  std::vector<std::pair<std::int64_t, Ref<Handler>>> handlers_;
  std::int64_t next_ = 0;
};

// ---------------------------------------------------------------------------------------------------------------
// The UI thread's queue: a message-only window of the thread that created the environment.

constexpr UINT kRunQueued = WM_APP + 0x2e1;

class Dispatcher {
 public:
  static std::shared_ptr<Dispatcher> for_this_thread() {
    static std::mutex mutex;
    static std::vector<std::weak_ptr<Dispatcher>> all;
    std::lock_guard lock(mutex);
    for (auto& weak : all) {
      if (auto dispatcher = weak.lock(); dispatcher && dispatcher->thread_ == GetCurrentThreadId()) return dispatcher;
    }
    auto dispatcher = std::shared_ptr<Dispatcher>(new Dispatcher());
    if (!dispatcher->window_) return nullptr;
    all.push_back(dispatcher);
    return dispatcher;
  }

  /** Runs `work` later on the dispatcher's thread, in the order posted. Any thread. */
  void post(std::function<void()> work) {
    {
      std::lock_guard lock(mutex_);
      queue_.push_back(std::move(work));
    }
    PostMessageW(window_, kRunQueued, 0, 0);
  }

 private:
  Dispatcher() : thread_(GetCurrentThreadId()) {
    static const ATOM window_class = [] {
      WNDCLASSW description{};
      description.lpfnWndProc = procedure;
      description.hInstance = GetModuleHandleW(nullptr);
      description.lpszClassName = L"VhWebView2DoubleQueue";
      return RegisterClassW(&description);
    }();
    if (window_class) {
      window_ = CreateWindowExW(0, L"VhWebView2DoubleQueue", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                GetModuleHandleW(nullptr), nullptr);
      if (window_) SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    }
  }

  static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message != kRunQueued) return DefWindowProcW(window, message, wparam, lparam);
    auto* self = reinterpret_cast<Dispatcher*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (!self) return 0;
    // Callbacks run one after the other: one reached from a message loop inside a handler (a modal dialog, a
    // call that pumps messages while it waits) waits until that handler has returned, as WebView2's do.
    if (self->running_) {
      ++self->held_;
      return 0;
    }
    std::function<void()> work;
    {
      std::lock_guard lock(self->mutex_);
      if (self->queue_.empty()) return 0;
      work = std::move(self->queue_.front());
      self->queue_.pop_front();
    }
    self->running_ = true;
    work();
    self->running_ = false;
    for (; self->held_ > 0; --self->held_) PostMessageW(window, kRunQueued, 0, 0);
    return 0;
  }

  DWORD thread_;
  HWND window_ = nullptr;
  std::mutex mutex_;
  std::deque<std::function<void()>> queue_;
  bool running_ = false;  // the dispatcher's thread only
  int held_ = 0;          // messages that came while a callback ran
};

// ---------------------------------------------------------------------------------------------------------------
// The browser: one Chromium process and its DevTools connection, for one environment.

constexpr char kBinding[] = "__vhWebView2Post";
constexpr char kDeliver[] = "__vhWebView2Deliver";

/** window.chrome.webview for every document, before its own scripts. */
std::string webview_script() {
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
  for (HINTERNET handle : {request, connection, session}) {
    if (handle) WinHttpCloseHandle(handle);
  }
  const Json version = Json::parse(body, nullptr, false);
  const std::string url = version.is_object() ? version.value("webSocketDebuggerUrl", "") : "";
  const auto path = url.find("/devtools/");
  return path == std::string::npos ? std::string() : std::to_string(port) + "\n" + url.substr(path);
}

struct Browser {
  std::shared_ptr<Dispatcher> dispatcher;
  std::unique_ptr<DevTools> devtools;
  HANDLE process = nullptr;
  std::string profile;           // Linux path of the Chromium profile
  std::wstring profile_windows;  // the same, for Windows file calls
  std::function<void(const std::string&, const Json&, const std::string&)> on_event;  // UI thread
  std::function<void()> on_closed;                                                    // UI thread
  bool closing = false;

  /** Starts Chromium and connects; false with `error` set. Runs on a worker thread. */
  bool start(const std::wstring& user_data_folder, std::string& error) {
    profile_windows = user_data_folder + L"\\EBWebView";
    CreateDirectoryW(user_data_folder.c_str(), nullptr);
    CreateDirectoryW(profile_windows.c_str(), nullptr);
    profile = unix_path(profile_windows);
    if (profile.empty()) {
      error = "the WebView2 double runs under wine only (no Linux path for the user-data folder)";
      return false;
    }
    allow_third_party_cookies();
    const std::wstring port_file = profile_windows + L"\\DevToolsActivePort";
    DeleteFileW(port_file.c_str());
    std::string browser = environment_variable(L"VH_WEBVIEW2_DOUBLE_BROWSER");
    if (browser.empty()) browser = "/usr/bin/chromium";
    std::string port = environment_variable(L"VH_DEVTOOLS_PORT");
    if (port.empty()) port = "0";
    const std::string trust = environment_variable(L"VH_WEBVIEW2_DOUBLE_TRUST");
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
    for (int i = 0; i < 1200 && announced.empty(); ++i) {
      Sleep(100);
      if (WaitForSingleObject(process, 0) == WAIT_OBJECT_0) {
        error = "the browser ended at once; see " + profile + "/chromium.log";
        return false;
      }
      if (fixed_port > 0) {
        if (i % 5 == 0) announced = browser_path_on(fixed_port);
        continue;
      }
      HANDLE file = CreateFileW(port_file.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, 0, nullptr);
      if (file == INVALID_HANDLE_VALUE) continue;
      char buffer[512];
      DWORD read = 0;
      ReadFile(file, buffer, sizeof buffer - 1, &read, nullptr);
      CloseHandle(file);
      std::string text(buffer, read);
      if (text.find('\n') != std::string::npos && text.find("/devtools/") != std::string::npos) announced = text;
    }
    if (announced.empty()) {
      error = "the browser did not open its DevTools port in 120 s; see " + profile + "/chromium.log";
      return false;
    }
    const int devtools_port = std::atoi(announced.c_str());
    std::string path = announced.substr(announced.find('\n') + 1);
    while (!path.empty() && (path.back() == '\n' || path.back() == '\r')) path.pop_back();
    note("DevTools on 127.0.0.1:" + std::to_string(devtools_port) + path);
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
  void allow_third_party_cookies() {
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
    if (!preferences.is_object()) preferences = Json::object();
    preferences["profile"]["cookie_controls_mode"] = 0;
    if (FILE* out = _wfopen(file.c_str(), L"wb")) {
      const std::string written = preferences.dump();
      std::fwrite(written.data(), 1, written.size(), out);
      std::fclose(out);
    }
  }

  /** Ends the browser the way it flushes its profile; bounded. UI thread. */
  void close() {
    if (closing) return;
    closing = true;
    if (devtools && devtools->connected()) devtools->call_blocking("Browser.close", Json::object(), {}, 5000);
    if (process && WaitForSingleObject(process, 15000) != WAIT_OBJECT_0) {
      note("the browser did not end in 15 s");
      TerminateProcess(process, 1);
    }
  }
};

// ---------------------------------------------------------------------------------------------------------------
// Event arguments, request, response, settings

class Settings final : public Unknown<Settings, ICoreWebView2Settings5Stub> {
 public:
  bool answers(REFIID iid) const {
    return IsEqualIID(iid, IID_ICoreWebView2Settings) || IsEqualIID(iid, IID_ICoreWebView2Settings2) ||
           IsEqualIID(iid, IID_ICoreWebView2Settings3) || IsEqualIID(iid, IID_ICoreWebView2Settings4) ||
           IsEqualIID(iid, IID_ICoreWebView2Settings5);
  }
#define VH_FLAG(Name, initial)                                                   \
  HRESULT STDMETHODCALLTYPE get_##Name(BOOL* value) override {                   \
    if (!value) return E_POINTER;                                                \
    *value = Name##_;                                                            \
    return S_OK;                                                                 \
  }                                                                              \
  HRESULT STDMETHODCALLTYPE put_##Name(BOOL value) override {                    \
    Name##_ = value ? TRUE : FALSE;                                              \
    note(std::string("setting " #Name " ") + (value ? "TRUE" : "FALSE"));        \
    return S_OK;                                                                 \
  }                                                                              \
  BOOL Name##_ = initial;
  VH_FLAG(IsScriptEnabled, TRUE)
  VH_FLAG(IsWebMessageEnabled, TRUE)
  VH_FLAG(AreDefaultScriptDialogsEnabled, TRUE)
  VH_FLAG(IsStatusBarEnabled, TRUE)
  VH_FLAG(AreDevToolsEnabled, TRUE)
  VH_FLAG(AreDefaultContextMenusEnabled, TRUE)
  VH_FLAG(IsZoomControlEnabled, TRUE)
  VH_FLAG(AreBrowserAcceleratorKeysEnabled, TRUE)
  VH_FLAG(IsPinchZoomEnabled, TRUE)
#undef VH_FLAG
};

class Request final : public Unknown<Request, ICoreWebView2WebResourceRequestStub> {
 public:
  Request(std::string uri, std::string method) : uri_(std::move(uri)), method_(std::move(method)) {}
  bool answers(REFIID iid) const { return IsEqualIID(iid, IID_ICoreWebView2WebResourceRequest); }
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override { return hand_out(uri_, uri); }
  HRESULT STDMETHODCALLTYPE get_Method(LPWSTR* method) override { return hand_out(method_, method); }

 private:
  std::string uri_, method_;
};

class Response final : public Unknown<Response, ICoreWebView2WebResourceResponseStub> {
 public:
  Response(IStream* content, int status, std::string reason, std::string headers)
      : content(content), status(status), reason(std::move(reason)), headers(std::move(headers)) {}
  bool answers(REFIID iid) const { return IsEqualIID(iid, IID_ICoreWebView2WebResourceResponse); }
  HRESULT STDMETHODCALLTYPE get_StatusCode(int* value) override {
    if (!value) return E_POINTER;
    *value = status;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_ReasonPhrase(LPWSTR* value) override { return hand_out(reason, value); }

  /** The body as the handler left it: the whole stream from its start. */
  std::string body() const {
    std::string out;
    if (!content) return out;
    LARGE_INTEGER zero{};
    content->Seek(zero, STREAM_SEEK_SET, nullptr);
    char buffer[16384];
    for (;;) {
      ULONG read = 0;
      const HRESULT result = content->Read(buffer, sizeof buffer, &read);
      out.append(buffer, read);
      if (FAILED(result) || read == 0) break;
    }
    return out;
  }
  /** "Name: value" lines as the protocol's header list. */
  Json header_list() const {
    Json list = Json::array();
    std::size_t start = 0;
    while (start < headers.size()) {
      std::size_t end = headers.find_first_of("\r\n", start);
      if (end == std::string::npos) end = headers.size();
      const std::string line = headers.substr(start, end - start);
      if (const auto colon = line.find(':'); colon != std::string::npos && colon > 0) {
        std::string value = line.substr(colon + 1);
        value.erase(0, value.find_first_not_of(" \t"));
        list.push_back({{"name", line.substr(0, colon)}, {"value", value}});
      }
      start = end + 1;
    }
    return list;
  }

  Ref<IStream> content;
  int status;
  std::string reason;
  std::string headers;
};

class ResourceRequestedArgs final
    : public Unknown<ResourceRequestedArgs, ICoreWebView2WebResourceRequestedEventArgsStub> {
 public:
  ResourceRequestedArgs(Request* request, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context)
      : request_(request, false), context_(context) {}
  bool answers(REFIID iid) const { return IsEqualIID(iid, IID_ICoreWebView2WebResourceRequestedEventArgs); }
  HRESULT STDMETHODCALLTYPE get_Request(ICoreWebView2WebResourceRequest** out) override {
    if (!out) return E_POINTER;
    *out = request_.get();
    (*out)->AddRef();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Response(ICoreWebView2WebResourceResponse** out) override {
    if (!out) return E_POINTER;
    *out = response_.get();
    if (*out) (*out)->AddRef();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Response(ICoreWebView2WebResourceResponse* response) override {
    // Only the double's own responses (CreateWebResourceResponse) can be read back.
    Ref<ICoreWebView2WebResourceResponse> held(response);
    response_ = held;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_ResourceContext(COREWEBVIEW2_WEB_RESOURCE_CONTEXT* out) override {
    if (!out) return E_POINTER;
    *out = context_;
    return S_OK;
  }
  Response* response() const { return static_cast<Response*>(response_.get()); }

 private:
  Ref<Request> request_;
  Ref<ICoreWebView2WebResourceResponse> response_;
  COREWEBVIEW2_WEB_RESOURCE_CONTEXT context_;
};

class MessageArgs final : public Unknown<MessageArgs, ICoreWebView2WebMessageReceivedEventArgsStub> {
 public:
  MessageArgs(std::string source, std::string json) : source_(std::move(source)), json_(std::move(json)) {}
  bool answers(REFIID iid) const { return IsEqualIID(iid, IID_ICoreWebView2WebMessageReceivedEventArgs); }
  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* out) override { return hand_out(source_, out); }
  HRESULT STDMETHODCALLTYPE get_WebMessageAsJson(LPWSTR* out) override { return hand_out(json_, out); }
  HRESULT STDMETHODCALLTYPE TryGetWebMessageAsString(LPWSTR* out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    const Json value = Json::parse(json_, nullptr, false);
    if (!value.is_string()) return E_INVALIDARG;
    return hand_out(value.get<std::string>(), out);
  }

 private:
  std::string source_, json_;
};

class NavigationArgs final : public Unknown<NavigationArgs, ICoreWebView2NavigationStartingEventArgsStub> {
 public:
  NavigationArgs(std::string uri, UINT64 id, bool redirected) : uri_(std::move(uri)), id_(id), redirected_(redirected) {}
  bool answers(REFIID iid) const { return IsEqualIID(iid, IID_ICoreWebView2NavigationStartingEventArgs); }
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* out) override { return hand_out(uri_, out); }
  HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* out) override {
    if (!out) return E_POINTER;
    *out = FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_IsRedirected(BOOL* out) override {
    if (!out) return E_POINTER;
    *out = redirected_ ? TRUE : FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* out) override {
    if (!out) return E_POINTER;
    *out = cancel ? TRUE : FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Cancel(BOOL value) override {
    cancel = value != FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* out) override {
    if (!out) return E_POINTER;
    *out = id_;
    return S_OK;
  }
  bool cancel = false;

 private:
  std::string uri_;
  UINT64 id_;
  bool redirected_;
};

class NewWindowArgs final : public Unknown<NewWindowArgs, ICoreWebView2NewWindowRequestedEventArgsStub> {
 public:
  NewWindowArgs(std::string uri, bool user) : uri_(std::move(uri)), user_(user) {}
  bool answers(REFIID iid) const { return IsEqualIID(iid, IID_ICoreWebView2NewWindowRequestedEventArgs); }
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* out) override { return hand_out(uri_, out); }
  HRESULT STDMETHODCALLTYPE get_Handled(BOOL* out) override {
    if (!out) return E_POINTER;
    *out = handled ? TRUE : FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Handled(BOOL value) override {
    handled = value != FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* out) override {
    if (!out) return E_POINTER;
    *out = user_ ? TRUE : FALSE;
    return S_OK;
  }
  bool handled = false;

 private:
  std::string uri_;
  bool user_;
};

class ProcessFailedArgs final : public Unknown<ProcessFailedArgs, ICoreWebView2ProcessFailedEventArgs2Stub> {
 public:
  ProcessFailedArgs(COREWEBVIEW2_PROCESS_FAILED_KIND kind, COREWEBVIEW2_PROCESS_FAILED_REASON reason)
      : kind_(kind), reason_(reason) {}
  bool answers(REFIID iid) const {
    return IsEqualIID(iid, IID_ICoreWebView2ProcessFailedEventArgs) ||
           IsEqualIID(iid, IID_ICoreWebView2ProcessFailedEventArgs2);
  }
  HRESULT STDMETHODCALLTYPE get_ProcessFailedKind(COREWEBVIEW2_PROCESS_FAILED_KIND* out) override {
    if (!out) return E_POINTER;
    *out = kind_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Reason(COREWEBVIEW2_PROCESS_FAILED_REASON* out) override {
    if (!out) return E_POINTER;
    *out = reason_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_ExitCode(int* out) override {
    if (!out) return E_POINTER;
    *out = 1;
    return S_OK;
  }

 private:
  COREWEBVIEW2_PROCESS_FAILED_KIND kind_;
  COREWEBVIEW2_PROCESS_FAILED_REASON reason_;
};

class NavigationCompletedArgs final
    : public Unknown<NavigationCompletedArgs, ICoreWebView2NavigationCompletedEventArgsStub> {
 public:
  NavigationCompletedArgs(bool success, COREWEBVIEW2_WEB_ERROR_STATUS status, UINT64 id)
      : success_(success), status_(status), id_(id) {}
  bool answers(REFIID iid) const { return IsEqualIID(iid, IID_ICoreWebView2NavigationCompletedEventArgs); }
  HRESULT STDMETHODCALLTYPE get_IsSuccess(BOOL* out) override {
    if (!out) return E_POINTER;
    *out = success_ ? TRUE : FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_WebErrorStatus(COREWEBVIEW2_WEB_ERROR_STATUS* out) override {
    if (!out) return E_POINTER;
    *out = status_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* out) override {
    if (!out) return E_POINTER;
    *out = id_;
    return S_OK;
  }

 private:
  bool success_;
  COREWEBVIEW2_WEB_ERROR_STATUS status_;
  UINT64 id_;
};

// ---------------------------------------------------------------------------------------------------------------
// The web view

class WebView final : public Unknown<WebView, ICoreWebView2Stub> {
 public:
  WebView(std::shared_ptr<Browser> browser, std::string target, std::string session)
      : browser_(std::move(browser)), target_(std::move(target)), session_(std::move(session)) {}
  bool answers(REFIID iid) const { return IsEqualIID(iid, IID_ICoreWebView2); }

  /** Protocol events of the page's session and the browser's (new windows). UI thread. */
  void on_event(const std::string& method, const Json& params, const std::string& session) {
    if (closed_) return;
    if (method == "Target.attachedToTarget") return on_attached(params);
    if (session != session_) return;
    if (method == "Fetch.requestPaused") return on_request_paused(params);
    if (method == "Runtime.bindingCalled") return on_binding(params);
    if (method == "Runtime.executionContextCreated") {
      const Json& context = params["context"];
      const Json aux = context.value("auxData", Json::object());
      if (aux.value("isDefault", false)) contexts_[context.value("id", 0)] = aux.value("frameId", std::string());
      return;
    }
    if (method == "Runtime.executionContextDestroyed") {
      contexts_.erase(params.value("executionContextId", 0));
      return;
    }
    if (method == "Runtime.executionContextsCleared") {
      contexts_.clear();
      return;
    }
    if (method == "Page.frameNavigated") {
      const Json& frame = params["frame"];
      const std::string id = frame.value("id", std::string());
      frames_[id] = frame.value("url", std::string()) + frame.value("urlFragment", std::string());
      // An error page stands in for a document that could not be had.
      if (id == target_ && frame.contains("unreachableUrl")) top_failed_ = true;
      return;
    }
    if (method == "Page.loadEventFired") return on_top_loaded();
    if (method == "Page.windowOpen") return on_window_open(params);
    if (method == "Page.javascriptDialogOpening") {
      browser_->devtools->call("Page.handleJavaScriptDialog", {{"accept", true}}, session_);
      return;
    }
    if (method == "Inspector.targetCrashed") {
      note("the renderer crashed: ProcessFailed (RENDER_PROCESS_EXITED)");
      Ref<ProcessFailedArgs> args(new ProcessFailedArgs(COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED,
                                                        COREWEBVIEW2_PROCESS_FAILED_REASON_CRASHED),
                                  false);
      process_failed_.raise(static_cast<ICoreWebView2*>(this), static_cast<ICoreWebView2ProcessFailedEventArgs*>(args.get()));
    }
  }

  void on_browser_gone() {
    if (closed_ || browser_->closing) return;
    closed_ = true;
    Ref<ProcessFailedArgs> args(new ProcessFailedArgs(COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED,
                                                      COREWEBVIEW2_PROCESS_FAILED_REASON_TERMINATED),
                                false);
    process_failed_.raise(static_cast<ICoreWebView2*>(this), static_cast<ICoreWebView2ProcessFailedEventArgs*>(args.get()));
  }

  void close() {
    closed_ = true;
    browser_->close();
  }

  Settings* settings() { return settings_.get(); }
  const std::string& target() const { return target_; }

  // --- ICoreWebView2
  HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** out) override {
    if (!out) return E_POINTER;
    *out = settings_.get();
    (*out)->AddRef();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* out) override {
    auto url = frames_.find(target_);
    return hand_out(url == frames_.end() ? std::string("about:blank") : url->second, out);
  }
  HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) override {
    if (!uri) return E_INVALIDARG;
    if (closed_) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
    browser_->devtools->call("Page.navigate", {{"url", narrow(uri)}}, session_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Reload() override {
    if (closed_) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
    browser_->devtools->call("Page.reload", Json::object(), session_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE add_NavigationStarting(ICoreWebView2NavigationStartingEventHandler* handler,
                                                   EventRegistrationToken* token) override {
    return navigation_starting_.add(handler, token);
  }
  HRESULT STDMETHODCALLTYPE remove_NavigationStarting(EventRegistrationToken token) override {
    return navigation_starting_.remove(token);
  }
  HRESULT STDMETHODCALLTYPE add_NewWindowRequested(ICoreWebView2NewWindowRequestedEventHandler* handler,
                                                   EventRegistrationToken* token) override {
    return new_window_.add(handler, token);
  }
  HRESULT STDMETHODCALLTYPE remove_NewWindowRequested(EventRegistrationToken token) override {
    return new_window_.remove(token);
  }
  HRESULT STDMETHODCALLTYPE add_WebMessageReceived(ICoreWebView2WebMessageReceivedEventHandler* handler,
                                                   EventRegistrationToken* token) override {
    return web_message_.add(handler, token);
  }
  HRESULT STDMETHODCALLTYPE remove_WebMessageReceived(EventRegistrationToken token) override {
    return web_message_.remove(token);
  }
  HRESULT STDMETHODCALLTYPE add_WebResourceRequested(ICoreWebView2WebResourceRequestedEventHandler* handler,
                                                     EventRegistrationToken* token) override {
    return resource_requested_.add(handler, token);
  }
  HRESULT STDMETHODCALLTYPE remove_WebResourceRequested(EventRegistrationToken token) override {
    return resource_requested_.remove(token);
  }
  HRESULT STDMETHODCALLTYPE add_NavigationCompleted(ICoreWebView2NavigationCompletedEventHandler* handler,
                                                    EventRegistrationToken* token) override {
    return navigation_completed_.add(handler, token);
  }
  HRESULT STDMETHODCALLTYPE remove_NavigationCompleted(EventRegistrationToken token) override {
    return navigation_completed_.remove(token);
  }
  HRESULT STDMETHODCALLTYPE add_ProcessFailed(ICoreWebView2ProcessFailedEventHandler* handler,
                                              EventRegistrationToken* token) override {
    return process_failed_.add(handler, token);
  }
  HRESULT STDMETHODCALLTYPE remove_ProcessFailed(EventRegistrationToken token) override {
    return process_failed_.remove(token);
  }
  HRESULT STDMETHODCALLTYPE AddWebResourceRequestedFilter(LPCWSTR uri,
                                                          COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) override {
    if (!uri) return E_INVALIDARG;
    filters_.emplace_back(narrow(uri), context);
    enable_fetch();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE RemoveWebResourceRequestedFilter(LPCWSTR uri,
                                                             COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) override {
    if (!uri) return E_INVALIDARG;
    const std::string pattern = narrow(uri);
    const auto before = filters_.size();
    std::erase_if(filters_, [&](const auto& filter) { return filter.first == pattern && filter.second == context; });
    if (filters_.size() == before) return HRESULT_FROM_WIN32(ERROR_NOT_FOUND);
    enable_fetch();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(
      LPCWSTR script, ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler) override {
    if (!script) return E_INVALIDARG;
    Ref<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler> done(handler);
    browser_->devtools->call("Page.addScriptToEvaluateOnNewDocument", {{"source", narrow(script)}}, session_,
                             [done](const DevTools::Answer& answer) {
                               if (!done) return;
                               const std::string id = answer.ok() ? answer.result.value("identifier", "") : "";
                               const std::wstring wide = widen(id);
                               done->Invoke(answer.ok() ? S_OK : E_FAIL, answer.ok() ? wide.c_str() : nullptr);
                             });
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE RemoveScriptToExecuteOnDocumentCreated(LPCWSTR id) override {
    if (!id) return E_INVALIDARG;
    browser_->devtools->call("Page.removeScriptToEvaluateOnNewDocument", {{"identifier", narrow(id)}}, session_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE ExecuteScript(LPCWSTR script, ICoreWebView2ExecuteScriptCompletedHandler* handler) override {
    if (!script) return E_INVALIDARG;
    if (closed_) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
    Ref<ICoreWebView2ExecuteScriptCompletedHandler> done(handler);
    browser_->devtools->call("Runtime.evaluate", {{"expression", narrow(script)}, {"returnByValue", true}}, session_,
                             [done](const DevTools::Answer& answer) {
                               if (!done) return;
                               // The result as JSON; undefined, a failure or a thrown exception read "null".
                               std::string json = "null";
                               if (answer.ok() && !answer.result.contains("exceptionDetails")) {
                                 const Json& result = answer.result["result"];
                                 if (result.contains("value")) json = result["value"].dump();
                               }
                               const std::wstring wide = widen(json);
                               done->Invoke(answer.ok() ? S_OK : E_FAIL, wide.c_str());
                             });
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE PostWebMessageAsJson(LPCWSTR json) override {
    if (!json) return E_INVALIDARG;
    const Json value = Json::parse(narrow(json), nullptr, false);
    if (value.is_discarded()) return E_INVALIDARG;
    return post_message(value);
  }
  HRESULT STDMETHODCALLTYPE PostWebMessageAsString(LPCWSTR text) override {
    if (!text) return E_INVALIDARG;
    return post_message(Json(narrow(text)));
  }

 private:
  HRESULT post_message(const Json& value) {
    if (closed_) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
    if (!settings_->IsWebMessageEnabled_) return S_OK;
    // Delivered to whatever top document is there when it arrives, as a task of its own.
    browser_->devtools->call("Runtime.evaluate",
                             {{"expression", std::string("globalThis.") + kDeliver + "?.(" + value.dump() + ")"}},
                             session_);
    return S_OK;
  }

  /** Top-level documents always pause (for NavigationStarting), filtered requests too (for the handler). */
  void enable_fetch() {
    Json patterns = Json::array({{{"urlPattern", "*"}, {"resourceType", "Document"}, {"requestStage", "Request"}}});
    for (const auto& filter : filters_) patterns.push_back({{"urlPattern", filter.first}, {"requestStage", "Request"}});
    browser_->devtools->call("Fetch.enable", {{"patterns", patterns}}, session_);
  }

  static COREWEBVIEW2_WEB_RESOURCE_CONTEXT context_of(const std::string& type) {
    static const std::pair<const char*, COREWEBVIEW2_WEB_RESOURCE_CONTEXT> kTypes[] = {
        {"Document", COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT},
        {"Stylesheet", COREWEBVIEW2_WEB_RESOURCE_CONTEXT_STYLESHEET},
        {"Image", COREWEBVIEW2_WEB_RESOURCE_CONTEXT_IMAGE},
        {"Media", COREWEBVIEW2_WEB_RESOURCE_CONTEXT_MEDIA},
        {"Font", COREWEBVIEW2_WEB_RESOURCE_CONTEXT_FONT},
        {"Script", COREWEBVIEW2_WEB_RESOURCE_CONTEXT_SCRIPT},
        {"XHR", COREWEBVIEW2_WEB_RESOURCE_CONTEXT_XML_HTTP_REQUEST},
        {"Fetch", COREWEBVIEW2_WEB_RESOURCE_CONTEXT_FETCH},
        {"EventSource", COREWEBVIEW2_WEB_RESOURCE_CONTEXT_EVENT_SOURCE},
        {"WebSocket", COREWEBVIEW2_WEB_RESOURCE_CONTEXT_WEBSOCKET},
        {"Manifest", COREWEBVIEW2_WEB_RESOURCE_CONTEXT_MANIFEST},
        {"Ping", COREWEBVIEW2_WEB_RESOURCE_CONTEXT_PING},
    };
    for (const auto& [name, context] : kTypes) {
      if (type == name) return context;
    }
    return COREWEBVIEW2_WEB_RESOURCE_CONTEXT_OTHER;
  }

  void on_request_paused(const Json& params) {
    const std::string id = params.value("requestId", "");
    const Json& request = params["request"];
    const std::string url = request.value("url", "") + request.value("urlFragment", "");
    const std::string type = params.value("resourceType", "");
    const bool top_document = type == "Document" && params.value("frameId", "") == target_;
    if (top_document) {
      // A redirect goes on with the navigation it belongs to.
      const bool redirected = params.contains("redirectedRequestId");
      if (!redirected || !pending_navigation_) {
        pending_navigation_ = ++navigation_id_;
        top_failed_ = false;
        top_status_ = 0;
      }
      const UINT64 navigation = *pending_navigation_;
      Ref<NavigationArgs> args(new NavigationArgs(url, navigation, redirected), false);
      navigation_starting_.raise(static_cast<ICoreWebView2*>(this),
                                 static_cast<ICoreWebView2NavigationStartingEventArgs*>(args.get()));
      if (closed_) return;
      if (args->cancel) {
        browser_->devtools->call("Fetch.failRequest", {{"requestId", id}, {"errorReason", "Aborted"}}, session_);
        // The current document stays; the cancelled navigation still completes, unsuccessfully, and later.
        pending_navigation_.reset();
        Ref<WebView> self(this);
        browser_->dispatcher->post([self, navigation] {
          self->raise_navigation_completed(false, COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED, navigation);
        });
        return;
      }
    }
    const auto context = context_of(type);
    const bool filtered = std::any_of(filters_.begin(), filters_.end(), [&](const auto& filter) {
      return (filter.second == COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL || filter.second == context) &&
             wildcard_match(filter.first.c_str(), url.c_str());
    });
    if (filtered && !resource_requested_.empty()) {
      Ref<ResourceRequestedArgs> args(new ResourceRequestedArgs(new Request(url, request.value("method", "GET")), context),
                                      false);
      resource_requested_.raise(static_cast<ICoreWebView2*>(this),
                                static_cast<ICoreWebView2WebResourceRequestedEventArgs*>(args.get()));
      if (closed_) return;
      if (Response* response = args->response()) {
        if (top_document) top_status_ = response->status;
        Json fulfil{{"requestId", id},
                    {"responseCode", response->status},
                    {"responseHeaders", response->header_list()},
                    {"body", base64(response->body())}};
        if (!response->reason.empty()) fulfil["responsePhrase"] = response->reason;
        browser_->devtools->call("Fetch.fulfillRequest", fulfil, session_);
        return;
      }
    }
    browser_->devtools->call("Fetch.continueRequest", {{"requestId", id}}, session_);
  }

  /**
   * The top document's load event (its error page's too) completes the navigation that brought it: successful
   * unless an error page stands in or the page's handler answered it with an HTTP error (4xx or 5xx).
   */
  void on_top_loaded() {
    const UINT64 navigation = pending_navigation_ ? *pending_navigation_ : ++navigation_id_;
    pending_navigation_.reset();
    const bool http_error = top_status_ >= 400;
    const bool success = !top_failed_ && !http_error;
    COREWEBVIEW2_WEB_ERROR_STATUS status = COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN;
    if (top_status_ == 401) status = COREWEBVIEW2_WEB_ERROR_STATUS_VALID_AUTHENTICATION_CREDENTIALS_REQUIRED;
    top_failed_ = false;
    top_status_ = 0;
    raise_navigation_completed(success, status, navigation);
  }

  void raise_navigation_completed(bool success, COREWEBVIEW2_WEB_ERROR_STATUS status, UINT64 navigation) {
    if (closed_) return;
    Ref<NavigationCompletedArgs> args(new NavigationCompletedArgs(success, status, navigation), false);
    navigation_completed_.raise(static_cast<ICoreWebView2*>(this),
                                static_cast<ICoreWebView2NavigationCompletedEventArgs*>(args.get()));
  }

  void on_binding(const Json& params) {
    if (params.value("name", "") != kBinding || !settings_->IsWebMessageEnabled_) return;
    const auto context = contexts_.find(params.value("executionContextId", 0));
    // Frames' messages belong to CoreWebView2Frame, which the double does not offer.
    if (context == contexts_.end() || context->second != target_) return;
    const auto frame = frames_.find(target_);
    const std::string source = frame == frames_.end() ? std::string() : frame->second;
    Ref<MessageArgs> args(new MessageArgs(source, params.value("payload", "null")), false);
    web_message_.raise(static_cast<ICoreWebView2*>(this), static_cast<ICoreWebView2WebMessageReceivedEventArgs*>(args.get()));
  }

  // A new window is matched with the opener's request for it, whichever of the two comes first.
  void on_window_open(const Json& params) {
    Ref<NewWindowArgs> args(new NewWindowArgs(params.value("url", ""), params.value("userGesture", false)), false);
    new_window_.raise(static_cast<ICoreWebView2*>(this), static_cast<ICoreWebView2NewWindowRequestedEventArgs*>(args.get()));
    if (!held_windows_.empty()) {
      settle_window(held_windows_.front(), args->handled);
      held_windows_.pop_front();
    } else {
      decisions_.push_back(args->handled);
    }
  }

  void on_attached(const Json& params) {
    const Json& info = params["targetInfo"];
    if (!params.value("waitingForDebugger", false)) return;
    if (info.value("type", "") != "page" || info.value("openerId", "") != target_) {
      // Not a window of ours (a worker, or a page a DevTools client made): it goes on at once.
      browser_->devtools->call("Runtime.runIfWaitingForDebugger", Json::object(), params.value("sessionId", ""));
      return;
    }
    Held held{info.value("targetId", ""), params.value("sessionId", "")};
    if (!decisions_.empty()) {
      settle_window(held, decisions_.front());
      decisions_.pop_front();
    } else {
      held_windows_.push_back(held);
    }
  }

  struct Held {
    std::string target, session;
  };
  void settle_window(const Held& held, bool handled) {
    if (handled) {
      browser_->devtools->call("Target.closeTarget", {{"targetId", held.target}});
    } else {
      browser_->devtools->call("Runtime.runIfWaitingForDebugger", Json::object(), held.session);
    }
  }

  std::shared_ptr<Browser> browser_;
  std::string target_;   // the page's target id, also its top frame's id
  std::string session_;  // the page's DevTools session
  Ref<Settings> settings_{new Settings(), false};
  bool closed_ = false;
  UINT64 navigation_id_ = 0;
  std::optional<UINT64> pending_navigation_;  // the top-level navigation under way, from its NavigationStarting
  bool top_failed_ = false;                   // it ended in an error page
  int top_status_ = 0;                        // the HTTP status the page's handler answered it with
  std::vector<std::pair<std::string, COREWEBVIEW2_WEB_RESOURCE_CONTEXT>> filters_;
  std::map<int, std::string> contexts_;      // default execution context -> frame id
  std::map<std::string, std::string> frames_;  // frame id -> document URL
  std::deque<Held> held_windows_;
  std::deque<bool> decisions_;
  EventList<ICoreWebView2NavigationStartingEventHandler> navigation_starting_;
  EventList<ICoreWebView2NavigationCompletedEventHandler> navigation_completed_;
  EventList<ICoreWebView2NewWindowRequestedEventHandler> new_window_;
  EventList<ICoreWebView2WebMessageReceivedEventHandler> web_message_;
  EventList<ICoreWebView2WebResourceRequestedEventHandler> resource_requested_;
  EventList<ICoreWebView2ProcessFailedEventHandler> process_failed_;
};

// ---------------------------------------------------------------------------------------------------------------
// Controller and environment

class Controller final : public Unknown<Controller, ICoreWebView2Controller2Stub> {
 public:
  Controller(WebView* view, HWND parent) : view_(view), parent_(parent) {}
  bool answers(REFIID iid) const {
    return IsEqualIID(iid, IID_ICoreWebView2Controller) || IsEqualIID(iid, IID_ICoreWebView2Controller2);
  }
  HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** out) override {
    if (!out) return E_POINTER;
    *out = closed_ ? nullptr : view_.get();
    if (!*out) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
    (*out)->AddRef();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_IsVisible(BOOL* out) override {
    if (!out) return E_POINTER;
    *out = visible_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL value) override {
    visible_ = value ? TRUE : FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Bounds(RECT* out) override {
    if (!out) return E_POINTER;
    *out = bounds_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Bounds(RECT bounds) override {
    bounds_ = bounds;
    const int width = bounds.right - bounds.left;
    const int height = bounds.bottom - bounds.top;
    if (closed_ || width <= 0 || height <= 0 || window_id_ == 0) return S_OK;
    browser()->devtools->call("Browser.setWindowBounds",
                              {{"windowId", window_id_}, {"bounds", {{"width", width}, {"height", height}}}});
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_ParentWindow(HWND* out) override {
    if (!out) return E_POINTER;
    *out = parent_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_ParentWindow(HWND parent) override {
    parent_ = parent;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON reason) override {
    if (closed_) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
    note(std::string("move focus ") + (reason == COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC ? "PROGRAMMATIC"
                                       : reason == COREWEBVIEW2_MOVE_FOCUS_REASON_NEXT      ? "NEXT"
                                                                                             : "PREVIOUS"));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Close() override {
    if (closed_) return S_OK;
    closed_ = true;
    view_->close();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_DefaultBackgroundColor(COREWEBVIEW2_COLOR* out) override {
    if (!out) return E_POINTER;
    *out = background_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_DefaultBackgroundColor(COREWEBVIEW2_COLOR color) override {
    background_ = color;
    if (closed_) return S_OK;
    browser()->devtools->call(
        "Emulation.setDefaultBackgroundColorOverride",
        {{"color", {{"r", color.R}, {"g", color.G}, {"b", color.B}, {"a", color.A / 255.0}}}}, session_);
    return S_OK;
  }

  void set_window(int window_id, std::shared_ptr<Browser> browser, std::string session) {
    window_id_ = window_id;
    browser_ = std::move(browser);
    session_ = std::move(session);
  }

 private:
  Browser* browser() const { return browser_.get(); }
  Ref<WebView> view_;
  HWND parent_;
  std::shared_ptr<Browser> browser_;
  std::string session_;
  int window_id_ = 0;
  BOOL visible_ = TRUE;
  RECT bounds_{};
  COREWEBVIEW2_COLOR background_{255, 255, 255, 255};
  bool closed_ = false;
};

class Environment final : public Unknown<Environment, ICoreWebView2EnvironmentStub> {
 public:
  explicit Environment(std::shared_ptr<Browser> browser) : browser_(std::move(browser)) {}
  bool answers(REFIID iid) const { return IsEqualIID(iid, IID_ICoreWebView2Environment); }

  HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
      HWND parent, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) override {
    if (!handler) return E_INVALIDARG;
    if (!IsWindow(parent)) return E_INVALIDARG;
    Ref<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler> done(handler);
    auto browser = browser_;
    // The page's session is made on a worker; the handler runs from the creating thread's loop.
    std::thread([browser, parent, done] {
      std::string target, session;
      int window_id = 0;
      const HRESULT result = open_page(*browser, target, session, window_id);
      browser->dispatcher->post([browser, parent, done, result, target, session, window_id] {
        if (FAILED(result)) {
          done->Invoke(result, nullptr);
          return;
        }
        Ref<WebView> view(new WebView(browser, target, session), false);
        WebView* raw = view.get();
        browser->on_event = [view](const std::string& method, const Json& params, const std::string& id) {
          view->on_event(method, params, id);
        };
        browser->on_closed = [raw] { raw->on_browser_gone(); };
        Ref<Controller> controller(new Controller(raw, parent), false);
        controller->set_window(window_id, browser, session);
        done->Invoke(S_OK, controller.get());
      });
    }).detach();
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE CreateWebResourceResponse(IStream* content, int status, LPCWSTR reason, LPCWSTR headers,
                                                      ICoreWebView2WebResourceResponse** out) override {
    if (!out) return E_POINTER;
    *out = new Response(content, status, narrow(reason), narrow(headers));
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE get_BrowserVersionString(LPWSTR* out) override { return hand_out("double", out); }

 private:
  /** The browser's first tab becomes the view: attached, its domains on, chrome.webview installed. */
  static HRESULT open_page(Browser& browser, std::string& target, std::string& session, int& window_id) {
    DevTools& devtools = *browser.devtools;
    // New windows wait, unloaded, until the opener's request for them is settled.
    auto answer = devtools.call_blocking("Target.setAutoAttach",
                                         {{"autoAttach", true}, {"waitForDebuggerOnStart", true}, {"flatten", true}});
    if (!answer || !answer->ok()) return fail("Target.setAutoAttach", answer);
    answer = devtools.call_blocking("Target.getTargets", Json::object());
    if (!answer || !answer->ok()) return fail("Target.getTargets", answer);
    for (const Json& info : answer->result.value("targetInfos", Json::array())) {
      if (info.value("type", "") == "page") {
        target = info.value("targetId", "");
        break;
      }
    }
    if (target.empty()) {
      answer = devtools.call_blocking("Target.createTarget", {{"url", "about:blank"}});
      if (!answer || !answer->ok()) return fail("Target.createTarget", answer);
      target = answer->result.value("targetId", "");
    }
    answer = devtools.call_blocking("Target.attachToTarget", {{"targetId", target}, {"flatten", true}});
    if (!answer || !answer->ok()) return fail("Target.attachToTarget", answer);
    session = answer->result.value("sessionId", "");
    const std::pair<const char*, Json> steps[] = {
        {"Page.enable", Json::object()},
        {"Runtime.addBinding", {{"name", kBinding}}},
        {"Page.addScriptToEvaluateOnNewDocument", {{"source", webview_script()}}},
        {"Runtime.enable", Json::object()},
        {"Inspector.enable", Json::object()},
        {"Fetch.enable", {{"patterns", Json::array({{{"urlPattern", "*"}, {"resourceType", "Document"}}})}}},
    };
    for (const auto& [method, params] : steps) {
      answer = devtools.call_blocking(method, params, session);
      if (!answer || !answer->ok()) return fail(method, answer);
    }
    answer = devtools.call_blocking("Browser.getWindowForTarget", {{"targetId", target}});
    if (answer && answer->ok()) window_id = answer->result.value("windowId", 0);
    note("page " + target + " ready");
    return S_OK;
  }

  static HRESULT fail(const std::string& step, const std::optional<DevTools::Answer>& answer) {
    note(step + " failed: " + (answer ? answer->error.dump() : std::string("no answer")));
    return E_FAIL;
  }

  std::shared_ptr<Browser> browser_;
};

}  // namespace
}  // namespace vh::webview2_double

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
  Ref<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler> done(handler);
  std::thread([browser, folder, done] {
    std::string error;
    const bool started = browser->start(folder, error);
    if (!started) note(error);
    browser->dispatcher->post([browser, done, started] {
      if (!started) {
        done->Invoke(HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), nullptr);
        return;
      }
      Ref<Environment> environment(new Environment(browser), false);
      done->Invoke(S_OK, environment.get());
    });
  }).detach();
  return S_OK;
}
