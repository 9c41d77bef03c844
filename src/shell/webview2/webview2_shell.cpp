// The main window and its web view on WebView2: stored page under the page's own http origin, persistent
// profile, bridge over web messages, link opener, navigation policy.
#include "shell/webview2/webview2_shell.hpp"

#include <windows.h>
#include <shlwapi.h>

#include "WebView2.h"

#include <cstdio>
#include <filesystem>
#include <system_error>
#include <utility>

#include "platform/windows/system_error.hpp"
#include "platform/windows/utf16.hpp"
#include "shell/link_opener.hpp"
#include "shell/page_policy.hpp"
#include "shell/page_request.hpp"
#include "shell/web_message.hpp"
#include "shell/webview2/com.hpp"
#include "util/log.hpp"

namespace vh::shell {

using platform::windows::narrow;
using platform::windows::widen;
using webview2::Com;
using webview2::make_handler;
using webview2::take_text;

namespace {

constexpr std::size_t kMaxEventsPerBatch = 4096;
constexpr UINT kRunPostedMessage = WM_APP + 1;
// The window timer that hands the next batch of events to the page once the frame is over.
constexpr UINT_PTR kEventFrameTimer = 1;
constexpr wchar_t kWindowClass[] = L"VarnholtLauncherWindow";
constexpr WORD kIconResource = 32512;

/** "reason (0x80070002)": the system's words and the code, since a code alone tells a user nothing. */
std::string describe(HRESULT result) {
  char code[16];
  std::snprintf(code, sizeof code, "0x%08lx", static_cast<unsigned long>(result));
  return platform::windows::system_error_text(static_cast<unsigned long>(result)) + " (" + code + ")";
}

/** The window's own icon from the context's straight-alpha RGBA pixels (a 32-bit top-down DIB is BGRA). */
HICON make_icon(const WindowIcon& icon) {
  if (icon.width <= 0 || icon.height <= 0 ||
      icon.rgba.size() != static_cast<std::size_t>(icon.width) * static_cast<std::size_t>(icon.height) * 4) {
    return nullptr;
  }
  BITMAPV5HEADER header{};
  header.bV5Size = sizeof header;
  header.bV5Width = icon.width;
  header.bV5Height = -icon.height;
  header.bV5Planes = 1;
  header.bV5BitCount = 32;
  header.bV5Compression = BI_BITFIELDS;
  header.bV5RedMask = 0x00ff0000;
  header.bV5GreenMask = 0x0000ff00;
  header.bV5BlueMask = 0x000000ff;
  header.bV5AlphaMask = 0xff000000;
  void* bits = nullptr;
  HDC screen = GetDC(nullptr);
  HBITMAP color = CreateDIBSection(screen, reinterpret_cast<BITMAPINFO*>(&header), DIB_RGB_COLORS, &bits, nullptr, 0);
  ReleaseDC(nullptr, screen);
  if (!color) return nullptr;
  auto* out = static_cast<std::uint8_t*>(bits);
  for (std::size_t i = 0; i + 3 < icon.rgba.size(); i += 4) {
    out[i] = icon.rgba[i + 2];
    out[i + 1] = icon.rgba[i + 1];
    out[i + 2] = icon.rgba[i];
    out[i + 3] = icon.rgba[i + 3];
  }
  HBITMAP mask = CreateBitmap(icon.width, icon.height, 1, 1, nullptr);
  ICONINFO info{};
  info.fIcon = TRUE;
  info.hbmMask = mask;
  info.hbmColor = color;
  HICON handle = CreateIconIndirect(&info);
  DeleteObject(mask);
  DeleteObject(color);
  return handle;
}

}  // namespace

struct WebView2Shell::View {
  Com<ICoreWebView2Environment> environment;
  Com<ICoreWebView2Controller> controller;
  Com<ICoreWebView2> webview;
};

/** A page invocation waiting for its answer, by the request id the page gave it. UI thread only. */
class WebView2Reply final : public CommandReply {
 public:
  WebView2Reply(WebView2Shell& shell, std::int64_t id) : shell_(shell), id_(id) {}
  ~WebView2Reply() override {
    if (!answered_) shell_.post_answer(encode_failure(id_, "the command ended without an answer"));
  }
  void resolve(const nlohmann::json& value) override {
    if (!std::exchange(answered_, true)) shell_.post_answer(encode_success(id_, value));
  }
  void reject(const std::string& message) override {
    if (!std::exchange(answered_, true)) shell_.post_answer(encode_failure(id_, message));
  }

 private:
  WebView2Shell& shell_;
  std::int64_t id_;
  bool answered_ = false;
};

struct WebView2Shell::Callbacks {
  static LRESULT CALLBACK window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_NCCREATE) {
      auto* create = reinterpret_cast<CREATESTRUCTW*>(lparam);
      SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* self = reinterpret_cast<WebView2Shell*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (!self) return DefWindowProcW(window, message, wparam, lparam);
    View* view = self->view_;
    switch (message) {
      case kRunPostedMessage:
        self->run_posted_work();
        return 0;
      case WM_TIMER:
        if (wparam != kEventFrameTimer) return DefWindowProcW(window, message, wparam, lparam);
        KillTimer(window, kEventFrameTimer);
        self->event_frame_timer_ = false;
        self->flush_events();
        return 0;
      case WM_SIZE:
        if (view && view->controller) {
          // A minimized window's web view need not draw.
          view->controller->put_IsVisible(wparam == SIZE_MINIMIZED ? FALSE : TRUE);
          RECT bounds;
          GetClientRect(window, &bounds);
          view->controller->put_Bounds(bounds);
        }
        return 0;
      case WM_MOVE:
        if (view && view->controller) view->controller->NotifyParentWindowPositionChanged();
        return 0;
      case WM_SETFOCUS:
        if (view && view->controller) view->controller->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
        return 0;
      case WM_DPICHANGED: {
        // The system's suggestion keeps the window's logical size on the new monitor.
        const auto* suggested = reinterpret_cast<const RECT*>(lparam);
        SetWindowPos(window, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                     suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
        return 0;
      }
      case WM_DESTROY:
        if (view && view->controller) view->controller->Close();
        if (view) *view = View{};
        self->window_ = nullptr;
        PostQuitMessage(0);
        return 0;
      default:
        return DefWindowProcW(window, message, wparam, lparam);
    }
  }

  static HRESULT on_environment(WebView2Shell* self, HRESULT result, ICoreWebView2Environment* environment) {
    HWND window = self->window_;
    if (!window) return S_OK;
    if (FAILED(result) || !environment) {
      self->fail_and_close("cannot create the WebView2 environment: " + describe(FAILED(result) ? result : E_FAIL));
      return S_OK;
    }
    self->view_->environment = Com<ICoreWebView2Environment>::share(environment);
    const HRESULT started = environment->CreateCoreWebView2Controller(
        window, make_handler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
                             IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(
                    [self](HRESULT done, ICoreWebView2Controller* controller) {
                      return on_controller(self, done, controller);
                    })
                    .get());
    if (FAILED(started)) self->fail_and_close("cannot create the web view: " + describe(started));
    return S_OK;
  }

  static HRESULT on_controller(WebView2Shell* self, HRESULT result, ICoreWebView2Controller* controller) {
    HWND window = self->window_;
    if (!window) return S_OK;
    if (FAILED(result) || !controller) {
      self->fail_and_close("cannot create the web view: " + describe(FAILED(result) ? result : E_FAIL));
      return S_OK;
    }
    View& view = *self->view_;
    view.controller = Com<ICoreWebView2Controller>::share(controller);
    controller->get_CoreWebView2(view.webview.put());
    if (!view.webview) {
      self->fail_and_close("the web view has no CoreWebView2");
      return S_OK;
    }
    configure_settings(view.webview.get());
    if (const HRESULT wired = wire_events(self, view.webview.get()); FAILED(wired)) {
      self->fail_and_close("cannot set up the web view: " + describe(wired));
      return S_OK;
    }
    RECT bounds;
    GetClientRect(window, &bounds);
    controller->put_Bounds(bounds);
    controller->put_IsVisible(IsIconic(window) ? FALSE : TRUE);
    controller->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);

    // The link opener must be in place before the page's own script: navigate once it is registered.
    const std::wstring opener = widen(link_opener_script());
    const HRESULT added = view.webview->AddScriptToExecuteOnDocumentCreated(
        opener.c_str(), make_handler<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler,
                                     IID_ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler>(
                            [self](HRESULT, LPCWSTR) {
                              self->load_stored_page();
                              return S_OK;
                            })
                            .get());
    if (FAILED(added)) self->load_stored_page();
    // Events emitted before the view existed are waiting.
    self->flush_events();
    return S_OK;
  }

  static void configure_settings(ICoreWebView2* webview) {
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
#ifdef NDEBUG
    settings->put_AreDefaultContextMenusEnabled(FALSE);
    settings->put_AreDevToolsEnabled(FALSE);
#endif
  }

  static HRESULT wire_events(WebView2Shell* self, ICoreWebView2* webview) {
    EventRegistrationToken token;
    // Only our origin is answered from the program; every other address goes to the network as usual.
    const std::wstring filter = widen(self->context_->origin() + "/*");
    HRESULT result = webview->AddWebResourceRequestedFilter(filter.c_str(), COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);
    if (FAILED(result)) return result;
    result = webview->add_WebResourceRequested(
        make_handler<ICoreWebView2WebResourceRequestedEventHandler, IID_ICoreWebView2WebResourceRequestedEventHandler>(
            [self](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) {
              return on_resource_requested(self, args);
            })
            .get(),
        &token);
    if (FAILED(result)) return result;
    result = webview->add_WebMessageReceived(
        make_handler<ICoreWebView2WebMessageReceivedEventHandler, IID_ICoreWebView2WebMessageReceivedEventHandler>(
            [self](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* args) {
              return on_web_message(self, args);
            })
            .get(),
        &token);
    if (FAILED(result)) return result;
    result = webview->add_NavigationStarting(
        make_handler<ICoreWebView2NavigationStartingEventHandler, IID_ICoreWebView2NavigationStartingEventHandler>(
            [self](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) {
              LPWSTR uri = nullptr;
              args->get_Uri(&uri);
              const std::string target = take_text(uri);
              const auto decision = decide_navigation(self->context_->origin(), target);
              if (decision == NavigationDecision::allow) return S_OK;
              args->put_Cancel(TRUE);
              if (decision == NavigationDecision::open_in_browser && self->link_handler_) self->link_handler_(target);
              return S_OK;
            })
            .get(),
        &token);
    if (FAILED(result)) return result;
    return webview->add_NewWindowRequested(
        make_handler<ICoreWebView2NewWindowRequestedEventHandler, IID_ICoreWebView2NewWindowRequestedEventHandler>(
            [self](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) {
              // Never a second window: handled without a new view means none opens.
              args->put_Handled(TRUE);
              LPWSTR uri = nullptr;
              args->get_Uri(&uri);
              const std::string target = take_text(uri);
              if (decide_navigation(self->context_->origin(), target) == NavigationDecision::open_in_browser &&
                  self->link_handler_) {
                self->link_handler_(target);
              }
              return S_OK;
            })
            .get(),
        &token);
  }

  static HRESULT on_resource_requested(WebView2Shell* self, ICoreWebView2WebResourceRequestedEventArgs* args) {
    Com<ICoreWebView2WebResourceRequest> request;
    if (FAILED(args->get_Request(request.put())) || !request) return S_OK;
    LPWSTR uri = nullptr;
    request->get_Uri(&uri);
    const PageResponse answer = answer_page_request(self->context_->assets, self->context_->origin(), take_text(uri));
    auto stream = Com<IStream>::adopt(
        SHCreateMemStream(reinterpret_cast<const BYTE*>(answer.body.data()), static_cast<UINT>(answer.body.size())));
    const std::wstring reason = widen(answer.reason);
    const std::wstring headers = widen("Content-Type: " + answer.content_type);
    Com<ICoreWebView2WebResourceResponse> response;
    if (SUCCEEDED(self->view_->environment->CreateWebResourceResponse(stream.get(), answer.status, reason.c_str(),
                                                                       headers.c_str(), response.put()))) {
      args->put_Response(response.get());
    }
    return S_OK;
  }

  static HRESULT on_web_message(WebView2Shell* self, ICoreWebView2WebMessageReceivedEventArgs* args) {
    LPWSTR source = nullptr;
    args->get_Source(&source);
    const bool ours = is_page_origin(self->context_->origin(), take_text(source));
    LPWSTR json = nullptr;
    if (FAILED(args->get_WebMessageAsJson(&json))) return S_OK;
    const PageMessage message = decode_page_message(take_text(json));
    if (!ours) {
      // A document that is not our page drives nothing; a caller waiting on an id hears why.
      vh::log::line("refused caller: a document that is not the launcher's page posted a message");
      if (message.id) self->post_answer(encode_failure(*message.id, kForeignCallerRefusal));
      return S_OK;
    }
    switch (message.kind) {
      case PageMessage::Kind::open_link:
        if (self->link_handler_) self->link_handler_(message.url);
        break;
      case PageMessage::Kind::command: {
        auto reply = std::make_shared<WebView2Reply>(*self, *message.id);
        if (self->command_handler_) {
          self->command_handler_(message.command, message.args, std::move(reply));
        } else {
          reply->reject("no command handler");
        }
        break;
      }
      case PageMessage::Kind::invalid:
        if (message.id) self->post_answer(encode_failure(*message.id, kInvalidInvocation));
        break;
    }
    return S_OK;
  }
};

WebView2Shell::WebView2Shell() : view_(new View) {}

WebView2Shell::~WebView2Shell() { delete view_; }

Result<void> WebView2Shell::run(const ApplicationContext& context) {
  context_ = &context;
  // Sharp text on every monitor; the manifest keeps its one dependency, so this is set here.
  SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
  const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  if (FAILED(com)) return make_error("cannot initialise COM: " + describe(com));

  // Without a runtime there is nothing to show: say so before any window appears.
  LPWSTR version = nullptr;
  const HRESULT found = GetAvailableCoreWebView2BrowserVersionString(nullptr, &version);
  const bool installed = SUCCEEDED(found) && version;
  CoTaskMemFree(version);
  if (!installed) {
    return make_error("the WebView2 runtime is not installed" +
                      (FAILED(found) ? ": " + describe(found) : std::string()));
  }

  const HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof window_class;
  window_class.lpfnWndProc = Callbacks::window_procedure;
  window_class.hInstance = instance;
  window_class.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(kIconResource));
  window_class.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // the arrow
  window_class.lpszClassName = kWindowClass;
  if (!RegisterClassExW(&window_class)) {
    return make_error("cannot register the window class: " + platform::windows::system_error_text(GetLastError()));
  }

  // The restored size is the definition's in logical pixels; the frame comes on top of it.
  const DWORD style = WS_OVERLAPPEDWINDOW;
  const UINT dpi = GetDpiForSystem();
  RECT frame{0, 0, MulDiv(context.window.width, static_cast<int>(dpi), 96),
             MulDiv(context.window.height, static_cast<int>(dpi), 96)};
  AdjustWindowRectExForDpi(&frame, style, FALSE, 0, dpi);
  const std::wstring title = widen(context.window.title);
  HWND window = CreateWindowExW(0, kWindowClass, title.c_str(), style, CW_USEDEFAULT, CW_USEDEFAULT,
                                frame.right - frame.left, frame.bottom - frame.top, nullptr, nullptr, instance, this);
  if (!window) {
    return make_error("cannot create the window: " + platform::windows::system_error_text(GetLastError()));
  }
  window_ = window;
  if (HICON icon = make_icon(context.icon)) {
    SendMessageW(window, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon));
    SendMessageW(window, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon));
  }
  ShowWindow(window, context.window.maximized ? SW_SHOWMAXIMIZED : SW_SHOWNORMAL);
  UpdateWindow(window);
  {
    // Work posted before the window existed had no one to wake.
    std::lock_guard lock(posted_mutex_);
    if (!posted_.empty() && !wake_pending_) {
      wake_pending_ = true;
      PostMessageW(window, kRunPostedMessage, 0, 0);
    }
  }

  std::error_code ignored;
  std::filesystem::create_directories(context.web_profile, ignored);
  const std::wstring profile = context.web_profile.wstring();
  const HRESULT started = CreateCoreWebView2EnvironmentWithOptions(
      nullptr, profile.c_str(), nullptr,
      make_handler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
                   IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
          [this](HRESULT result, ICoreWebView2Environment* environment) {
            return Callbacks::on_environment(this, result, environment);
          })
          .get());
  if (FAILED(started)) fail_and_close("cannot create the WebView2 environment: " + describe(started));

  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  if (!failure_.empty()) return make_error(failure_);
  return success();
}

void WebView2Shell::fail_and_close(std::string message) {
  if (failure_.empty()) failure_ = std::move(message);
  if (HWND window = window_) DestroyWindow(window);
}

void WebView2Shell::load_stored_page() {
  if (!view_->webview) return;
  const std::wstring url = widen(context_->page_url());
  view_->webview->Navigate(url.c_str());
}

void WebView2Shell::evaluate_script(const std::string& script) {
  if (!view_->webview) return;
  const std::wstring source = widen(script);
  view_->webview->ExecuteScript(source.c_str(), nullptr);
}

void WebView2Shell::post_to_ui_thread(std::function<void()> work) {
  bool wake = false;
  {
    std::lock_guard lock(posted_mutex_);
    posted_.push_back(std::move(work));
    wake = !std::exchange(wake_pending_, true);
  }
  // One message wakes the UI thread for everything queued until it runs, so the window's message queue
  // never fills up however fast events come, and the order is the queue's.
  if (HWND window = window_; wake && window) PostMessageW(window, kRunPostedMessage, 0, 0);
}

void WebView2Shell::run_posted_work() {
  std::deque<std::function<void()>> batch;
  {
    std::lock_guard lock(posted_mutex_);
    batch.swap(posted_);
    wake_pending_ = false;
  }
  for (auto& work : batch) work();
}

Result<void> WebView2Shell::minimize_window() {
  HWND window = window_;
  if (!window) return make_error("the window is closed");
  ShowWindow(window, SW_MINIMIZE);
  return success();
}

void WebView2Shell::present_window() {
  HWND window = window_;
  if (!window) return;
  if (IsIconic(window)) ShowWindow(window, SW_RESTORE);
  SetForegroundWindow(window);
}

void WebView2Shell::post_after_events(std::function<void()> work) {
  const std::uint64_t emitted = events_.pushed();
  post_to_ui_thread([this, emitted, work = std::move(work)]() mutable { after_events_.run_after(emitted, std::move(work)); });
}

void WebView2Shell::emit(std::string_view name, const nlohmann::json& payload) {
  if (events_.push(name, payload)) post_to_ui_thread([this] { flush_events(); });
}

void WebView2Shell::flush_events() {
  // One batch in the page at a time, and at most one a frame: meanwhile new events gather into the next one.
  // Whoever returns here early leaves the duty with the evaluation in flight (its end flushes) or the timer.
  if (evaluation_in_flight_ || event_frame_timer_ || !view_->webview) return;
  const auto now = BatchPacer::Clock::now();
  if (const auto wait = event_pacer_.wait_at(now); wait.count() > 0) {
    HWND window = window_;
    if (window && SetTimer(window, kEventFrameTimer, static_cast<UINT>(wait.count()), nullptr) != 0) {
      event_frame_timer_ = true;
      return;
    }
    // Without a timer the batch goes now: late pacing is better than events left waiting.
  }
  auto batch = events_.take(kMaxEventsPerBatch);
  if (batch.count == 0) return;
  event_pacer_.sent_at(now);
  in_flight_last_ = batch.last;
  evaluation_in_flight_ = true;
  const std::wstring script = widen(batch.script);
  const HRESULT started = view_->webview->ExecuteScript(
      script.c_str(),
      make_handler<ICoreWebView2ExecuteScriptCompletedHandler, IID_ICoreWebView2ExecuteScriptCompletedHandler>(
          [this](HRESULT, LPCWSTR) {
            evaluation_in_flight_ = false;
            after_events_.handed_over(in_flight_last_);
            flush_events();
            return S_OK;
          })
          .get());
  if (FAILED(started)) {
    // The batch is lost: it holds no answer back.
    evaluation_in_flight_ = false;
    after_events_.handed_over(in_flight_last_);
  }
}

void WebView2Shell::post_answer(const std::string& json) {
  if (!view_->webview) return;
  const std::wstring message = widen(json);
  view_->webview->PostWebMessageAsJson(message.c_str());
}

Shell& main_shell() {
  // Never destroyed: command threads still running when the window closes may post their answers late.
  static auto* shell = new WebView2Shell();
  return *shell;
}

}  // namespace vh::shell
