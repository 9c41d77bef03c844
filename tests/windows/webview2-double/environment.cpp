/*
 * Turns a started browser into web views for the launcher. A controller request is answered in two
 * stages: a worker thread prepares the page with blocking DevTools calls, then work posted to the
 * browser's dispatcher builds the WebView and Controller, connects the browser's events to the
 * view and invokes the completion handler. Failures take the same route, so the launcher learns of
 * them from its message loop as well. The browser is shared by the environment, the worker and the
 * objects made from it.
 */
#include "environment.hpp"

#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "controller.hpp"
#include "event_args.hpp"
#include "text.hpp"
#include "webview.hpp"

namespace vh::webview2_double {

using Json = nlohmann::json;

namespace {

class Environment final : public Unknown<Environment, ICoreWebView2EnvironmentStub> {
 public:
  explicit Environment(std::shared_ptr<Browser> browser) : browser_(std::move(browser)) {}
  bool answers(REFIID iid) const { return IsEqualIID(iid, IID_ICoreWebView2Environment); }

  HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
      HWND parent, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) override {
    if (!handler) return E_INVALIDARG;
    if (!IsWindow(parent)) return E_INVALIDARG;
    // The handler must outlive this call, so the worker and the posted work hold a reference of
    // their own.
    auto done = Com<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>::share(handler);
    auto browser = browser_;
    // The page's session is made on a worker; the handler runs from the creating thread's loop.
    // Tests make the web view's creation fail (with E_FAIL, as a runtime does when it cannot make one) to see
    // what the program does about a failure that is not a missing runtime.
    const bool refused = environment_variable(L"VH_WEBVIEW2_DOUBLE_FAIL") == "controller";
    // call_blocking() may wait up to 15 seconds for each step, which would stall the launcher's
    // message loop. The thread is detached, so it captures by value and uses nothing of the
    // Environment, which may be released meanwhile.
    std::thread([browser, parent, done, refused] {
      std::string target, session;
      int window_id = 0;
      const HRESULT result = refused ? E_FAIL : open_page(*browser, target, session, window_id);
      browser->dispatcher->post([browser, parent, done, result, target, session, window_id] {
        if (FAILED(result)) {
          done->Invoke(result, nullptr);
          return;
        }
        auto view = Com<WebView>::adopt(new WebView(browser, target, session));
        WebView* raw = view.get();
        // This capture holds a reference that keeps the view alive as long as the handler is set.
        // Browser has one slot for each callback, so they serve the view made last.
        browser->on_event = [view](const std::string& method, const Json& params, const std::string& id) {
          view->on_event(method, params, id);
        };
        // The plain pointer relies on the reference held by on_event; clearing that handler alone
        // would leave this one pointing at a view that may be gone.
        browser->on_closed = [raw] { raw->on_browser_gone(); };
        auto controller = Com<Controller>::adopt(new Controller(raw, parent));
        controller->set_window(window_id, browser, session);
        // The launcher must add a reference if it keeps the controller, because this one is
        // released when the work ends.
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

  // A fixed text, not the version of the Chromium that is running.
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
    // Without an open page a blank one is made, so there is a target to attach to.
    if (target.empty()) {
      answer = devtools.call_blocking("Target.createTarget", {{"url", "about:blank"}});
      if (!answer || !answer->ok()) return fail("Target.createTarget", answer);
      target = answer->result.value("targetId", "");
    }
    // With flatten, the page's messages share the one socket and are told apart by sessionId,
    // which is how DevTools addresses them.
    answer = devtools.call_blocking("Target.attachToTarget", {{"targetId", target}, {"flatten", true}});
    if (!answer || !answer->ok()) return fail("Target.attachToTarget", answer);
    session = answer->result.value("sessionId", "");
    // These go to the page's session before the launcher has a view to navigate with: the script
    // applies to documents loaded after it is added, so a later call would miss the first page.
    // The Fetch pattern pauses document requests alone; other resources load without being held.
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
    // Failure here is tolerated: window_id stays 0, and Controller::put_Bounds() then stores sizes
    // without sending them.
    answer = devtools.call_blocking("Browser.getWindowForTarget", {{"targetId", target}});
    if (answer && answer->ok()) window_id = answer->result.value("windowId", 0);
    note("page " + target + " ready");
    return S_OK;
  }

  // Logs the step and returns E_FAIL, so open_page() can return it directly. An empty answer means
  // the call could not be sent or timed out; otherwise the protocol's error object is written out.
  static HRESULT fail(const std::string& step, const std::optional<DevTools::Answer>& answer) {
    note(step + " failed: " + (answer ? answer->error.dump() : std::string("no answer")));
    return E_FAIL;
  }

  std::shared_ptr<Browser> browser_;
};

}  // namespace

ICoreWebView2Environment* new_environment(std::shared_ptr<Browser> browser) {
  return new Environment(std::move(browser));
}

}  // namespace vh::webview2_double
