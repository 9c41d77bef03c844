// The WebView2 back-end: the Win32 window with its notice, the web view with its persistent profile, the page's
// origin answered from the program, and the web messages that carry the bridge. What it all means is the engine's.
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
#include "shell/webview2/com.hpp"
#include "shell/webview2/main_window.hpp"
#include "shell/webview2/notice_panel.hpp"
#include "shell/webview2/view_settings.hpp"

namespace vh::shell {

using platform::windows::widen;
using webview2::Com;
using webview2::make_handler;
using webview2::subscribe;
using webview2::take_text;

namespace {

constexpr UINT kRunPostedMessage = WM_APP + 1;
constexpr UINT_PTR kEngineTimer = 1;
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

/** What the loader says when it finds no runtime to start. */
bool runtime_not_found(HRESULT result) { return result == HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND); }


std::string uri_of(ICoreWebView2WebResourceRequest* request) {
  LPWSTR uri = nullptr;
  if (request) request->get_Uri(&uri);
  return take_text(uri);
}

}  // namespace

struct WebView2Shell::View {
  Com<ICoreWebView2Environment> environment;
  Com<ICoreWebView2Controller> controller;
  Com<ICoreWebView2> webview;
};

struct WebView2Shell::Callbacks {
  // ---- The window ----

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
        if (wparam != kEngineTimer) return DefWindowProcW(window, message, wparam, lparam);
        KillTimer(window, kEngineTimer);
        if (auto fire = std::exchange(self->timer_, nullptr)) fire();
        return 0;
      case WM_SIZE:
        if (view && view->controller) {
          // A minimized window's web view need not draw, nor one the notice stands in for.
          view->controller->put_IsVisible(wparam == SIZE_MINIMIZED || self->notice_shown() ? FALSE : TRUE);
          RECT bounds;
          GetClientRect(window, &bounds);
          view->controller->put_Bounds(bounds);
        }
        self->notice_.layout();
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
        if ((LOWORD(wparam) == webview2::NoticePanel::kReloadButtonId || LOWORD(wparam) == IDOK) && self->notice_shown() &&
            HIWORD(wparam) == BN_CLICKED) {
          self->on_reload_chosen();
          return 0;
        }
        return DefWindowProcW(window, message, wparam, lparam);
      case WM_CTLCOLORSTATIC:
        if (HBRUSH brush = self->notice_.colour(reinterpret_cast<HWND>(lparam), reinterpret_cast<HDC>(wparam))) {
          return reinterpret_cast<LRESULT>(brush);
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
        self->notice_.forget();
        PostQuitMessage(0);
        return 0;
      default:
        return DefWindowProcW(window, message, wparam, lparam);
    }
  }

  // ---- The web view ----

  static HRESULT on_environment(WebView2Shell* self, std::uint64_t number, HRESULT result,
                                ICoreWebView2Environment* environment) {
    HWND window = self->window_;
    if (!window || number != self->view_number_) return S_OK;
    if (FAILED(result) || !environment) {
      self->runtime_missing_ = runtime_not_found(result);
      self->close_with_failure("cannot create the WebView2 environment: " + describe(FAILED(result) ? result : E_FAIL));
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
    if (FAILED(started)) self->close_with_failure("cannot create the web view: " + describe(started));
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
      self->close_with_failure("cannot create the web view: " + describe(FAILED(result) ? result : E_FAIL));
      return S_OK;
    }
    View& view = *self->view_;
    view.controller = Com<ICoreWebView2Controller>::share(controller);
    controller->get_CoreWebView2(view.webview.put());
    if (!view.webview) {
      self->close_with_failure("the web view has no CoreWebView2");
      return S_OK;
    }
    webview2::set_up_for_application(controller, view.webview.get());
    if (const HRESULT wired = wire_events(self, number, view.webview.get()); FAILED(wired)) {
      self->close_with_failure("cannot set up the web view: " + describe(wired));
      return S_OK;
    }
    RECT bounds;
    GetClientRect(window, &bounds);
    controller->put_Bounds(bounds);
    controller->put_IsVisible(IsIconic(window) || self->notice_shown() ? FALSE : TRUE);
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
    self->on_view_ready();  // events emitted before the view existed are waiting
    return S_OK;
  }

  static HRESULT wire_events(WebView2Shell* self, std::uint64_t number, ICoreWebView2* webview) {
    // Only our origin is answered from the program; every other address goes to the network as usual.
    const std::wstring filter = widen(self->context().origin() + "/*");
    HRESULT result = webview->AddWebResourceRequestedFilter(filter.c_str(), COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);
    if (FAILED(result)) return result;
    // Handlers of a view that was made again since see another number, and do nothing.
    const auto current = [self, number] { return number == self->view_number_; };
    result = subscribe<IID_ICoreWebView2WebResourceRequestedEventHandler>(
        webview, &ICoreWebView2::add_WebResourceRequested,
        [self](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) {
          Com<ICoreWebView2WebResourceRequest> request;
          args->get_Request(request.put());
          return on_page_request(self, args, self->Engine::on_page_request(uri_of(request.get())));
        });
    if (FAILED(result)) return result;
    result = subscribe<IID_ICoreWebView2WebMessageReceivedEventHandler>(
        webview, &ICoreWebView2::add_WebMessageReceived,
        [self](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* args) {
          LPWSTR source = nullptr;
          LPWSTR json = nullptr;
          args->get_Source(&source);
          const bool from_page = is_page_origin(self->context().origin(), take_text(source));
          if (SUCCEEDED(args->get_WebMessageAsJson(&json))) {
            self->on_page_message(decode_page_message(take_text(json)), from_page);
          }
          return S_OK;
        });
    if (FAILED(result)) return result;
    result = subscribe<IID_ICoreWebView2NavigationStartingEventHandler>(
        webview, &ICoreWebView2::add_NavigationStarting,
        [self](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) {
          LPWSTR uri = nullptr;
          args->get_Uri(&uri);
          if (!self->on_navigation(take_text(uri), false)) args->put_Cancel(TRUE);
          return S_OK;
        });
    if (FAILED(result)) return result;
    result = subscribe<IID_ICoreWebView2NewWindowRequestedEventHandler>(
        webview, &ICoreWebView2::add_NewWindowRequested,
        [self](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) {
          // Handled without a new view: no second window opens.
          args->put_Handled(TRUE);
          LPWSTR uri = nullptr;
          args->get_Uri(&uri);
          self->on_navigation(take_text(uri), true);
          return S_OK;
        });
    if (FAILED(result)) return result;
    result = subscribe<IID_ICoreWebView2NavigationCompletedEventHandler>(
        webview, &ICoreWebView2::add_NavigationCompleted,
        [self, current](ICoreWebView2*, ICoreWebView2NavigationCompletedEventArgs* args) {
          BOOL succeeded = FALSE;
          if (current()) self->on_load_ended(SUCCEEDED(args->get_IsSuccess(&succeeded)) && succeeded);
          return S_OK;
        });
    if (FAILED(result)) return result;
    return subscribe<IID_ICoreWebView2ProcessFailedEventHandler>(
        webview, &ICoreWebView2::add_ProcessFailed,
        [self, current](ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs* args) {
          COREWEBVIEW2_PROCESS_FAILED_KIND kind;
          if (!current() || FAILED(args->get_ProcessFailedKind(&kind))) return S_OK;
          if (kind == COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED) {
            self->on_process_ended(ViewProcessEnd::browser, "the WebView2 browser process");
          } else if (kind == COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED) {
            self->on_process_ended(ViewProcessEnd::page_renderer, "the web page process");
          } else {
            self->on_process_ended(ViewProcessEnd::other, "a helper process of the web view");
          }
          return S_OK;
        });
  }

  static HRESULT on_page_request(WebView2Shell* self, ICoreWebView2WebResourceRequestedEventArgs* args,
                                 const PageResponse& answer) {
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
};

WebView2Shell::WebView2Shell() : view_(new View) {}

WebView2Shell::~WebView2Shell() { delete view_; }

// ---- Making the window and its web view ----

Result<void> WebView2Shell::run(const ApplicationContext& context) {
  use_context(context);
  // Per-monitor DPI awareness (V2) comes from the manifest, before any window exists.
  const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  if (FAILED(com)) return make_error("cannot initialise COM: " + describe(com));

  // Without a runtime there is nothing to show: say so before any window appears.
  LPWSTR version = nullptr;
  const HRESULT found = GetAvailableCoreWebView2BrowserVersionString(nullptr, &version);
  const bool installed = SUCCEEDED(found) && version;
  CoTaskMemFree(version);
  if (!installed) {
    runtime_missing_ = true;
    return make_error("the WebView2 runtime is not installed" +
                      (FAILED(found) ? ": " + describe(found) : std::string()));
  }

  auto made = webview2::create_main_window(context.window, Callbacks::window_procedure, this);
  if (!made) return make_error(made.message());
  HWND window = made.value();
  window_ = window;
  notice_.create(window);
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
    if (notice_shown() && window_ && IsDialogMessageW(window, &message)) continue;
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  if (!failure_.empty()) return make_error(failure_);
  return success();
}

void WebView2Shell::start_view() {
  const std::uint64_t number = ++view_number_;
  const std::wstring profile = context().web_profile.wstring();
  const HRESULT started = CreateCoreWebView2EnvironmentWithOptions(
      nullptr, profile.c_str(), nullptr,
      make_handler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
                   IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
          [this, number](HRESULT result, ICoreWebView2Environment* environment) {
            return Callbacks::on_environment(this, number, result, environment);
          })
          .get());
  if (FAILED(started)) {
    runtime_missing_ = runtime_not_found(started);
    close_with_failure("cannot create the WebView2 environment: " + describe(started));
  }
}

void WebView2Shell::focus_content() {
  if (notice_shown()) {
    notice_.focus();
  } else if (view_->controller) {
    view_->controller->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
  }
}

void WebView2Shell::update_dpi_resources() {
  HWND window = window_;
  if (!window) return;
  const UINT dpi = GetDpiForWindow(window);
  webview2::set_window_icons(window, dpi);
  notice_.use_dpi(dpi);
}

// ---- The shell's operations ----

void WebView2Shell::load_stored_page() {
  if (!view_->webview) return;
  const std::wstring url = widen(context().page_url());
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

void WebView2Shell::report_start_failure(const std::string& text) {
  // A windowed program's standard error goes nowhere when a user starts it: they are told in a dialog, and
  // where to get the runtime only when that is what failed.
  if (GetEnvironmentVariableW(kNoFailureDialogVariable, nullptr, 0) > 1) return;
  const std::wstring body = widen(runtime_missing_ ? text + "\n\n" + kRuntimeHint : text);
  const std::wstring title = widen(has_context() ? context().window.title : std::string("Varnholt Launcher"));
  MessageBoxW(nullptr, body.c_str(), title.c_str(), MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
}

// ---- The engine's operations ----

std::string WebView2Shell::shown_address() {
  LPWSTR source = nullptr;
  if (!view_->webview || FAILED(view_->webview->get_Source(&source))) return "";
  return take_text(source);
}

bool WebView2Shell::run_in_page(const std::string& script, std::function<void()> ended) {
  if (!view_->webview) return false;
  const std::wstring wide = widen(script);
  return SUCCEEDED(view_->webview->ExecuteScript(
      wide.c_str(), make_handler<ICoreWebView2ExecuteScriptCompletedHandler, IID_ICoreWebView2ExecuteScriptCompletedHandler>(
                        [ended = std::move(ended)](HRESULT, LPCWSTR) {
                          ended();
                          return S_OK;
                        })
                        .get()));
}

bool WebView2Shell::set_timer(std::chrono::milliseconds wait, std::function<void()> fire) {
  HWND window = window_;
  if (!window || SetTimer(window, kEngineTimer, static_cast<UINT>(wait.count()), nullptr) == 0) return false;
  timer_ = std::move(fire);
  return true;
}

void WebView2Shell::cancel_timer() {
  if (HWND window = window_) KillTimer(window, kEngineTimer);
  timer_ = nullptr;
}

void WebView2Shell::show_notice(bool shown) {
  HWND window = window_;
  if (!window) return;
  if (view_->controller) view_->controller->put_IsVisible(shown || IsIconic(window) ? FALSE : TRUE);
  notice_.show(shown);
  focus_content();
}

void WebView2Shell::close_with_failure(std::string message) {
  if (failure_.empty()) failure_ = std::move(message);
  if (HWND window = window_) DestroyWindow(window);
}

void WebView2Shell::remake_view() {
  // The view is closed for good: a new one, once the handler that said so has returned.
  post_to_ui_thread([this, number = view_number_] {
    if (number != view_number_ || !window_) return;
    if (view_->controller) view_->controller->Close();
    *view_ = View{};
    start_view();
  });
}

void WebView2Shell::send_message(const std::string& json) {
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
