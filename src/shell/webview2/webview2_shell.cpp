// The main window and its web view on WebView2: stored page under the page's own http origin, persistent
// profile, bridge over web messages, link opener, navigation policy, and what happens when a process behind the
// view ends.
#include "shell/webview2/webview2_shell.hpp"

#include <windows.h>
#include <shlwapi.h>

#include "WebView2.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <system_error>
#include <thread>
#include <utility>

#include "platform/windows/system_error.hpp"
#include "platform/windows/utf16.hpp"
#include "shell/link_opener.hpp"
#include "shell/page_failure.hpp"
#include "shell/page_policy.hpp"
#include "shell/page_request.hpp"
#include "shell/web_message.hpp"
#include "shell/webview2/com.hpp"
#include "shell/webview2/window_icon.hpp"
#include "util/log.hpp"

namespace vh::shell {

using platform::windows::narrow;
using platform::windows::widen;
using webview2::Com;
using webview2::make_handler;
using webview2::take_text;

namespace {

constexpr UINT kRunPostedMessage = WM_APP + 1;
// The window timer that hands the next batch of events to the page once the frame is over.
constexpr UINT_PTR kEventFrameTimer = 1;
constexpr wchar_t kWindowClass[] = L"VarnholtLauncherWindow";
constexpr WORD kIconResource = 32512;
constexpr int kReloadButtonId = 1001;
// The page's background (the theme's darkest colour): the web view shows it until the page draws, so no white
// flashes at start, and the notice stands on it.
constexpr BYTE kBackgroundRed = 10;
constexpr BYTE kBackgroundGreen = 10;
constexpr BYTE kBackgroundBlue = 10;
// Set (to anything but "") by tests: a start-up failure then only goes to standard error, with no dialog to wait on.
constexpr wchar_t kNoFailureDialogVariable[] = L"VH_NO_FAILURE_DIALOG";
constexpr char kRuntimeHint[] =
    "Le lanceur a besoin du runtime WebView2 de Microsoft Edge : "
    "https://developer.microsoft.com/microsoft-edge/webview2/";

/** "reason (0x80070002)": the system's words and the code, since a code alone tells a user nothing. */
std::string describe(HRESULT result) {
  char code[16];
  std::snprintf(code, sizeof code, "0x%08lx", static_cast<unsigned long>(result));
  return platform::windows::system_error_text(static_cast<unsigned long>(result)) + " (" + code + ")";
}

int scaled(int logical, UINT dpi) { return MulDiv(logical, static_cast<int>(dpi), 96); }

/** The window's background, behind the page before it draws and behind the notice: the page's own colour. */
HBRUSH background_brush() {
  static const HBRUSH brush = CreateSolidBrush(RGB(kBackgroundRed, kBackgroundGreen, kBackgroundBlue));
  return brush;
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
  WebView2Reply(WebView2Shell& shell, std::int64_t id, std::string document)
      : shell_(shell), id_(id), document_(std::move(document)) {}
  ~WebView2Reply() override {
    if (!answered_) shell_.post_answer(encode_failure(id_, document_, "the command ended without an answer"));
  }
  void resolve(const nlohmann::json& value) override {
    if (!std::exchange(answered_, true)) shell_.post_answer(encode_success(id_, document_, value));
  }
  void reject(const std::string& message) override {
    if (!std::exchange(answered_, true)) shell_.post_answer(encode_failure(id_, document_, message));
  }

 private:
  WebView2Shell& shell_;
  std::int64_t id_;
  std::string document_;  // the key of the document that asked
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
        self->posted_.run();
        return 0;
      case WM_TIMER:
        if (wparam != kEventFrameTimer) return DefWindowProcW(window, message, wparam, lparam);
        KillTimer(window, kEventFrameTimer);
        self->pump_view_.timer_fired();
        return 0;
      case WM_SIZE:
        if (view && view->controller) {
          // A minimized window's web view need not draw, nor one the notice stands in for.
          view->controller->put_IsVisible(wparam == SIZE_MINIMIZED || self->notice_shown_ ? FALSE : TRUE);
          RECT bounds;
          GetClientRect(window, &bounds);
          view->controller->put_Bounds(bounds);
        }
        self->layout_notice();
        return 0;
      case WM_MOVE:
        if (view && view->controller) view->controller->NotifyParentWindowPositionChanged();
        return 0;
      case WM_ACTIVATE: {
        // Coming back (Alt+Tab, a click on the taskbar) the system may hand the keys to a child window of the
        // web view that does not take them: they go to the page, or to the notice's button.
        const LRESULT result = DefWindowProcW(window, message, wparam, lparam);
        if (LOWORD(wparam) != WA_INACTIVE && HIWORD(wparam) == 0) self->focus_content();
        return result;
      }
      case WM_SETFOCUS:
        self->focus_content();
        return 0;
      case WM_COMMAND:
        // The notice's button, or Enter while it has the keys.
        if ((LOWORD(wparam) == kReloadButtonId || LOWORD(wparam) == IDOK) && self->notice_shown_ &&
            HIWORD(wparam) == BN_CLICKED) {
          self->show_notice(false);
          self->load_stored_page();
          return 0;
        }
        return DefWindowProcW(window, message, wparam, lparam);
      case WM_CTLCOLORSTATIC:
        if (reinterpret_cast<HWND>(lparam) == self->notice_text_) {
          auto* dc = reinterpret_cast<HDC>(wparam);
          SetTextColor(dc, RGB(0xf0, 0xf0, 0xf0));
          SetBkColor(dc, RGB(kBackgroundRed, kBackgroundGreen, kBackgroundBlue));
          return reinterpret_cast<LRESULT>(background_brush());
        }
        return DefWindowProcW(window, message, wparam, lparam);
      case WM_DPICHANGED: {
        // The system's suggestion keeps the window's logical size on the new monitor.
        const auto* suggested = reinterpret_cast<const RECT*>(lparam);
        SetWindowPos(window, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                     suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
        self->update_dpi_resources();
        return 0;
      }
      case WM_DESTROY:
        self->posted_.close();
        if (view && view->controller) view->controller->Close();
        if (view) *view = View{};
        self->window_ = nullptr;
        self->notice_text_ = nullptr;
        self->reload_button_ = nullptr;
        PostQuitMessage(0);
        return 0;
      default:
        return DefWindowProcW(window, message, wparam, lparam);
    }
  }

  static HRESULT on_environment(WebView2Shell* self, std::uint64_t number, HRESULT result,
                                ICoreWebView2Environment* environment) {
    HWND window = self->window_;
    if (!window || number != self->view_number_) return S_OK;
    if (FAILED(result) || !environment) {
      self->fail_and_close("cannot create the WebView2 environment: " + describe(FAILED(result) ? result : E_FAIL));
      return S_OK;
    }
    self->view_->environment = Com<ICoreWebView2Environment>::share(environment);
    const HRESULT started = environment->CreateCoreWebView2Controller(
        window, make_handler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
                             IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(
                    [self, number](HRESULT done, ICoreWebView2Controller* controller) {
                      return on_controller(self, number, done, controller);
                    })
                    .get());
    if (FAILED(started)) self->fail_and_close("cannot create the web view: " + describe(started));
    return S_OK;
  }

  static HRESULT on_controller(WebView2Shell* self, std::uint64_t number, HRESULT result,
                               ICoreWebView2Controller* controller) {
    HWND window = self->window_;
    if (!window || number != self->view_number_) {
      // A view of a window that is gone, or one replaced meanwhile: nobody shows it.
      if (controller) controller->Close();
      return S_OK;
    }
    if (FAILED(result) || !controller) {
      self->fail_and_close("cannot create the web view: " + describe(FAILED(result) ? result : E_FAIL));
      return S_OK;
    }
    View& view = *self->view_;
    view.controller = Com<ICoreWebView2Controller>::share(controller);
    // The page's own background until it draws: no white flash at start or on a reload.
    if (auto colours = view.controller.query<ICoreWebView2Controller2>(IID_ICoreWebView2Controller2)) {
      COREWEBVIEW2_COLOR background{};
      background.A = 255;
      background.R = kBackgroundRed;
      background.G = kBackgroundGreen;
      background.B = kBackgroundBlue;
      colours->put_DefaultBackgroundColor(background);
    }
    controller->get_CoreWebView2(view.webview.put());
    if (!view.webview) {
      self->fail_and_close("the web view has no CoreWebView2");
      return S_OK;
    }
    configure_settings(view.webview.get());
    if (const HRESULT wired = wire_events(self, number, view.webview.get()); FAILED(wired)) {
      self->fail_and_close("cannot set up the web view: " + describe(wired));
      return S_OK;
    }
    RECT bounds;
    GetClientRect(window, &bounds);
    controller->put_Bounds(bounds);
    controller->put_IsVisible(IsIconic(window) || self->notice_shown_ ? FALSE : TRUE);
    self->focus_content();

    // The link opener must be in place before the page's own script: navigate once it is registered.
    const std::wstring opener = widen(link_opener_script());
    const HRESULT added = view.webview->AddScriptToExecuteOnDocumentCreated(
        opener.c_str(), make_handler<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler,
                                     IID_ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler>(
                            [self, number](HRESULT, LPCWSTR) {
                              if (number == self->view_number_) self->load_stored_page();
                              return S_OK;
                            })
                            .get());
    if (FAILED(added)) self->load_stored_page();
    // Events emitted before the view existed are waiting.
    self->events_.flush();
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

  static HRESULT wire_events(WebView2Shell* self, std::uint64_t number, ICoreWebView2* webview) {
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
              if (decision == NavigationDecision::open_in_browser) self->open_link_later(target);
              return S_OK;
            })
            .get(),
        &token);
    if (FAILED(result)) return result;
    result = webview->add_NewWindowRequested(
        make_handler<ICoreWebView2NewWindowRequestedEventHandler, IID_ICoreWebView2NewWindowRequestedEventHandler>(
            [self](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) {
              // Never a second window: handled without a new view means none opens.
              args->put_Handled(TRUE);
              LPWSTR uri = nullptr;
              args->get_Uri(&uri);
              const std::string target = take_text(uri);
              if (decide_navigation(self->context_->origin(), target) == NavigationDecision::open_in_browser) {
                self->open_link_later(target);
              }
              return S_OK;
            })
            .get(),
        &token);
    if (FAILED(result)) return result;
    result = webview->add_NavigationCompleted(
        make_handler<ICoreWebView2NavigationCompletedEventHandler, IID_ICoreWebView2NavigationCompletedEventHandler>(
            [self, number](ICoreWebView2*, ICoreWebView2NavigationCompletedEventArgs* args) {
              // Only our page's documents ever load (see NavigationStarting).
              BOOL loaded = FALSE;
              if (number == self->view_number_ && SUCCEEDED(args->get_IsSuccess(&loaded)) && loaded) {
                self->page_loaded_ = true;
              }
              return S_OK;
            })
            .get(),
        &token);
    if (FAILED(result)) return result;
    return webview->add_ProcessFailed(
        make_handler<ICoreWebView2ProcessFailedEventHandler, IID_ICoreWebView2ProcessFailedEventHandler>(
            [self, number](ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs* args) {
              return on_process_failed(self, number, args);
            })
            .get(),
        &token);
  }

  static HRESULT on_process_failed(WebView2Shell* self, std::uint64_t number, ICoreWebView2ProcessFailedEventArgs* args) {
    COREWEBVIEW2_PROCESS_FAILED_KIND kind;
    if (number != self->view_number_ || FAILED(args->get_ProcessFailedKind(&kind))) return S_OK;
    const ViewProcessEnd ended = kind == COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED ? ViewProcessEnd::browser
                                 : kind == COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED
                                     ? ViewProcessEnd::page_renderer
                                     : ViewProcessEnd::other;
    const char* what = ended == ViewProcessEnd::browser ? "the WebView2 browser process" : "the web page process";
    if (ended != ViewProcessEnd::other) vh::log::line(std::string("page crash: ") + what + " ended");
    switch (on_view_process_end(ended, self->page_loaded_)) {
      case ViewFailureAction::ignore:
        break;
      case ViewFailureAction::offer_reload:
        // The document is gone, and with it the batch in the page: its end may never be reported, and it
        // must not hold back later events and answers.
        self->events_.page_gone();  // what waits for the page goes, and the answers behind it
        self->show_notice(true);
        break;
      case ViewFailureAction::remake_view:
        // The view is closed for good: a new one, once this handler has returned.
        self->events_.page_gone();
        self->post_to_ui_thread([self, number] {
          if (number != self->view_number_ || !self->window_) return;
          if (self->view_->controller) self->view_->controller->Close();
          *self->view_ = View{};
          self->start_view();
        });
        break;
      case ViewFailureAction::fail_start:
        self->post_to_ui_thread([self, message = std::string(what) + " ended before the page loaded"] {
          self->fail_and_close(message);
        });
        break;
    }
    return S_OK;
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
      if (message.id) self->post_answer(encode_failure(*message.id, message.document, kForeignCallerRefusal));
      return S_OK;
    }
    switch (message.kind) {
      case PageMessage::Kind::open_link:
        self->open_link_later(message.url);
        break;
      case PageMessage::Kind::command: {
        auto reply = std::make_shared<WebView2Reply>(*self, *message.id, message.document);
        if (self->command_handler_) {
          self->command_handler_(message.command, message.args, std::move(reply));
        } else {
          reply->reject("no command handler");
        }
        break;
      }
      case PageMessage::Kind::invalid:
        if (message.id) self->post_answer(encode_failure(*message.id, message.document, kInvalidInvocation));
        break;
    }
    return S_OK;
  }
};

WebView2Shell::WebView2Shell() : view_(new View) {}

WebView2Shell::~WebView2Shell() { delete view_; }

Result<void> WebView2Shell::run(const ApplicationContext& context) {
  context_ = &context;
  // Per-monitor DPI awareness (V2) comes from the manifest, before any window exists.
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
  window_class.hbrBackground = background_brush();
  window_class.lpszClassName = kWindowClass;
  if (!RegisterClassExW(&window_class)) {
    return make_error("cannot register the window class: " + platform::windows::system_error_text(GetLastError()));
  }

  // The restored size is the definition's in logical pixels; the frame comes on top of it.
  const DWORD style = WS_OVERLAPPEDWINDOW;
  const UINT dpi = GetDpiForSystem();
  RECT frame{0, 0, scaled(context.window.width, dpi), scaled(context.window.height, dpi)};
  AdjustWindowRectExForDpi(&frame, style, FALSE, 0, dpi);
  const std::wstring title = widen(context.window.title);
  HWND window = CreateWindowExW(0, kWindowClass, title.c_str(), style, CW_USEDEFAULT, CW_USEDEFAULT,
                                frame.right - frame.left, frame.bottom - frame.top, nullptr, nullptr, instance, this);
  if (!window) {
    return make_error("cannot create the window: " + platform::windows::system_error_text(GetLastError()));
  }
  window_ = window;
  // The notice that stands in for the page once its process has ended; hidden until then.
  const std::wstring notice = widen(kPageStoppedNotice);
  const std::wstring reload = widen(kReloadLabel);
  notice_text_ = CreateWindowExW(0, L"STATIC", notice.c_str(), WS_CHILD | SS_CENTER, 0, 0, 0, 0, window, nullptr,
                                 instance, nullptr);
  reload_button_ = CreateWindowExW(0, L"BUTTON", reload.c_str(), WS_CHILD | WS_TABSTOP | BS_DEFPUSHBUTTON, 0, 0, 0, 0,
                                   window, reinterpret_cast<HMENU>(static_cast<INT_PTR>(kReloadButtonId)), instance,
                                   nullptr);
  update_dpi_resources();
  ShowWindow(window, context.window.maximized ? SW_SHOWMAXIMIZED : SW_SHOWNORMAL);
  UpdateWindow(window);
  // Work posted before the window existed had no one to wake.
  if (posted_.open()) PostMessageW(window, kRunPostedMessage, 0, 0);

  std::error_code ignored;
  std::filesystem::create_directories(context.web_profile, ignored);
  start_view();

  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    // While the notice is shown, Tab and Enter work as in a dialog; the page gets its keys untouched otherwise.
    if (notice_shown_ && window_ && IsDialogMessageW(window, &message)) continue;
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  if (notice_font_) DeleteObject(static_cast<HFONT>(notice_font_));
  notice_font_ = nullptr;
  if (!failure_.empty()) return make_error(failure_);
  return success();
}

void WebView2Shell::start_view() {
  const std::uint64_t number = ++view_number_;
  page_loaded_ = false;
  const std::wstring profile = context_->web_profile.wstring();
  const HRESULT started = CreateCoreWebView2EnvironmentWithOptions(
      nullptr, profile.c_str(), nullptr,
      make_handler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
                   IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
          [this, number](HRESULT result, ICoreWebView2Environment* environment) {
            return Callbacks::on_environment(this, number, result, environment);
          })
          .get());
  if (FAILED(started)) fail_and_close("cannot create the WebView2 environment: " + describe(started));
}

void WebView2Shell::fail_and_close(std::string message) {
  if (failure_.empty()) failure_ = std::move(message);
  if (HWND window = window_) DestroyWindow(window);
}

void WebView2Shell::report_start_failure(const std::string& text) {
  // A windowed program's standard error goes nowhere when a user starts it: they are told in a dialog.
  if (GetEnvironmentVariableW(kNoFailureDialogVariable, nullptr, 0) > 1) return;
  const std::wstring body = widen(text + "\n\n" + kRuntimeHint);
  const std::wstring title = widen(context_ ? context_->window.title : std::string("Varnholt Launcher"));
  MessageBoxW(nullptr, body.c_str(), title.c_str(), MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
}

void WebView2Shell::show_notice(bool shown) {
  notice_shown_ = shown;
  HWND window = window_;
  if (!window) return;
  if (view_->controller) view_->controller->put_IsVisible(shown || IsIconic(window) ? FALSE : TRUE);
  layout_notice();
  ShowWindow(notice_text_, shown ? SW_SHOW : SW_HIDE);
  ShowWindow(reload_button_, shown ? SW_SHOW : SW_HIDE);
  focus_content();
}

void WebView2Shell::focus_content() {
  if (notice_shown_) {
    if (reload_button_) SetFocus(reload_button_);
  } else if (view_->controller) {
    view_->controller->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
  }
}

void WebView2Shell::layout_notice() {
  HWND window = window_;
  if (!window || !notice_text_ || !reload_button_) return;
  RECT client;
  GetClientRect(window, &client);
  const UINT dpi = GetDpiForWindow(window);
  const int width = client.right - client.left;
  const int text_width = (std::min)(width, scaled(640, dpi));
  const int text_height = scaled(48, dpi);
  const int button_width = scaled(160, dpi);
  const int button_height = scaled(36, dpi);
  const int gap = scaled(16, dpi);
  const int top = (client.bottom - client.top - text_height - gap - button_height) / 2;
  MoveWindow(notice_text_, (width - text_width) / 2, top, text_width, text_height, TRUE);
  MoveWindow(reload_button_, (width - button_width) / 2, top + text_height + gap, button_width, button_height, TRUE);
}

void WebView2Shell::update_dpi_resources() {
  HWND window = window_;
  if (!window) return;
  const UINT dpi = GetDpiForWindow(window);
  const HINSTANCE instance = GetModuleHandleW(nullptr);
  for (const bool small : {false, true}) {
    HICON icon = webview2::load_window_icon(instance, kIconResource, dpi, small);
    if (!icon) continue;
    auto previous = reinterpret_cast<HICON>(
        SendMessageW(window, WM_SETICON, small ? ICON_SMALL : ICON_BIG, reinterpret_cast<LPARAM>(icon)));
    if (previous) DestroyIcon(previous);  // ours, from the last DPI
  }
  NONCLIENTMETRICSW metrics{};
  metrics.cbSize = sizeof metrics;
  if (SystemParametersInfoForDpi(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0, dpi)) {
    if (HFONT font = CreateFontIndirectW(&metrics.lfMessageFont)) {
      for (HWND control : {notice_text_, reload_button_}) {
        if (control) SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
      }
      if (notice_font_) DeleteObject(static_cast<HFONT>(notice_font_));
      notice_font_ = font;
    }
  }
  layout_notice();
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
  // One message wakes the UI thread for everything queued until it runs, so the window's message queue
  // never fills up however fast events come, and the order is the queue's.
  if (!posted_.post(std::move(work))) return;
  if (HWND window = window_) PostMessageW(window, kRunPostedMessage, 0, 0);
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

void WebView2Shell::post_after_events(std::function<void()> work) { events_.after_events(std::move(work)); }

void WebView2Shell::emit(std::string_view name, const nlohmann::json& payload) { events_.emit(name, payload); }

void WebView2Shell::PumpView::post(std::function<void()> work) { shell_.post_to_ui_thread(std::move(work)); }

// Events are for our page only: not for the notice, nor for a document of another origin in the view.
bool WebView2Shell::PumpView::page_ready() {
  if (shell_.notice_shown_ || !shell_.view_->webview) return false;
  LPWSTR source = nullptr;
  if (FAILED(shell_.view_->webview->get_Source(&source))) return false;
  return is_page_origin(shell_.context_->origin(), take_text(source));
}

bool WebView2Shell::PumpView::run_script(const std::string& script, std::function<void()> ended) {
  const std::wstring wide = widen(script);
  return SUCCEEDED(shell_.view_->webview->ExecuteScript(
      wide.c_str(), make_handler<ICoreWebView2ExecuteScriptCompletedHandler, IID_ICoreWebView2ExecuteScriptCompletedHandler>(
                        [ended = std::move(ended)](HRESULT, LPCWSTR) {
                          ended();
                          return S_OK;
                        })
                        .get()));
}

bool WebView2Shell::PumpView::set_timer(std::chrono::milliseconds wait, std::function<void()> fire) {
  HWND window = shell_.window_;
  if (!window || SetTimer(window, kEventFrameTimer, static_cast<UINT>(wait.count()), nullptr) == 0) return false;
  fire_ = std::move(fire);
  return true;
}

void WebView2Shell::PumpView::cancel_timer() {
  if (HWND window = shell_.window_) KillTimer(window, kEventFrameTimer);
  fire_ = nullptr;
}

void WebView2Shell::PumpView::timer_fired() {
  if (auto fire = std::exchange(fire_, nullptr)) fire();
}

void WebView2Shell::post_answer(const std::string& json) {
  // With the notice up there is no document of ours to answer; the one loaded next has calls of its own.
  if (!view_->webview || notice_shown_) return;
  const std::wstring message = widen(json);
  view_->webview->PostWebMessageAsJson(message.c_str());
}

void WebView2Shell::open_link_later(std::string url) {
  if (!link_handler_) return;
  {
    std::lock_guard lock(links_mutex_);
    links_.push_back(std::move(url));
    if (!std::exchange(link_thread_started_, true)) std::thread([this] { open_links(); }).detach();
  }
  links_waiting_.notify_one();
}

void WebView2Shell::open_links() {
  // The system's handlers may block or show a dialog; none of that may happen inside a web view event handler
  // or hold the UI thread. One thread keeps the links in the order they came.
  for (;;) {
    std::string url;
    {
      std::unique_lock lock(links_mutex_);
      links_waiting_.wait(lock, [this] { return !links_.empty(); });
      url = std::move(links_.front());
      links_.pop_front();
    }
    link_handler_(url);
  }
}

Shell& main_shell() {
  // Never destroyed: command threads still running when the window closes may post their answers late.
  static auto* shell = new WebView2Shell();
  return *shell;
}

}  // namespace vh::shell
