// The web view: CoreWebView2 carried out over the DevTools session of the browser's page.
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
//   debugger) and matched with the opener's Page.windowOpen; handled closes the window unloaded (its requests
//   held, let go, then closed: see settle_window), otherwise it runs as a window of its own.
// - ProcessFailed: Inspector.targetCrashed is RENDER_PROCESS_EXITED; the end of the DevTools connection while
//   the view is open is BROWSER_PROCESS_EXITED.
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
#pragma once

#include <windows.h>
#include <objbase.h>

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "WebView2.h"
#include "browser.hpp"
#include "com_object.hpp"
#include "event_args.hpp"
#include "protocol_mapping.hpp"
#include "text.hpp"
#include "webview2_stubs.h"

namespace vh::webview2_double {

using Json = nlohmann::json;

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
      auto args = Com<ProcessFailedArgs>::adopt(new ProcessFailedArgs(COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED,
                                                        COREWEBVIEW2_PROCESS_FAILED_REASON_CRASHED));
      process_failed_.raise(static_cast<ICoreWebView2*>(this), static_cast<ICoreWebView2ProcessFailedEventArgs*>(args.get()));
    }
  }

  void on_browser_gone() {
    if (closed_ || browser_->closing) return;
    closed_ = true;
    auto args = Com<ProcessFailedArgs>::adopt(new ProcessFailedArgs(COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED,
                                                      COREWEBVIEW2_PROCESS_FAILED_REASON_TERMINATED));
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
    auto done = Com<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler>::share(handler);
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
    auto done = Com<ICoreWebView2ExecuteScriptCompletedHandler>::share(handler);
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
      auto args = Com<NavigationArgs>::adopt(new NavigationArgs(url, navigation, redirected));
      navigation_starting_.raise(static_cast<ICoreWebView2*>(this),
                                 static_cast<ICoreWebView2NavigationStartingEventArgs*>(args.get()));
      if (closed_) return;
      if (args->cancel) {
        browser_->devtools->call("Fetch.failRequest", {{"requestId", id}, {"errorReason", "Aborted"}}, session_);
        // The current document stays; the cancelled navigation still completes, unsuccessfully, and later.
        pending_navigation_.reset();
        auto self = Com<WebView>::share(this);
        browser_->dispatcher->post([self, navigation] {
          self->raise_navigation_completed(false, COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED, navigation);
        });
        return;
      }
    }
    const auto context = resource_context(type);
    const bool filtered = std::any_of(filters_.begin(), filters_.end(), [&](const auto& filter) {
      return (filter.second == COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL || filter.second == context) &&
             wildcard_match(filter.first.c_str(), url.c_str());
    });
    if (filtered && !resource_requested_.empty()) {
      auto args = Com<ResourceRequestedArgs>::adopt(new ResourceRequestedArgs(new Request(url, request.value("method", "GET")), context));
      resource_requested_.raise(static_cast<ICoreWebView2*>(this),
                                static_cast<ICoreWebView2WebResourceRequestedEventArgs*>(args.get()));
      if (closed_) return;
      if (Response* response = args->handler_response()) {
        if (top_document) top_status_ = response->status_code;
        Json fulfil{{"requestId", id},
                    {"responseCode", response->status_code},
                    {"responseHeaders", response->header_list()},
                    {"body", base64(response->body())}};
        if (!response->reason_phrase.empty()) fulfil["responsePhrase"] = response->reason_phrase;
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
    const NavigationResult result = navigation_result(top_failed_, top_status_);
    top_failed_ = false;
    top_status_ = 0;
    raise_navigation_completed(result.success, result.status, navigation);
  }

  void raise_navigation_completed(bool success, COREWEBVIEW2_WEB_ERROR_STATUS status, UINT64 navigation) {
    if (closed_) return;
    auto args = Com<NavigationCompletedArgs>::adopt(new NavigationCompletedArgs(success, status, navigation));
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
    auto args = Com<MessageArgs>::adopt(new MessageArgs(source, params.value("payload", "null")));
    web_message_.raise(static_cast<ICoreWebView2*>(this), static_cast<ICoreWebView2WebMessageReceivedEventArgs*>(args.get()));
  }

  // A new window is matched with the opener's request for it, whichever of the two comes first.
  void on_window_open(const Json& params) {
    auto args = Com<NewWindowArgs>::adopt(new NewWindowArgs(params.value("url", ""), params.value("userGesture", false)));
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
  /**
   * A handled window opens nothing. It is let go before it is closed: Chromium holds the page that opened a window
   * it can reach (window.open from a click, a link with rel="opener") until that window starts, and closing a
   * window that still waits for its debugger never lets the page go; it then took no more clicks or keys and ran
   * no more scripts. Every request of the window is held first, so none reaches the network before the close.
   */
  void settle_window(const Held& held, bool handled) {
    DevTools& devtools = *browser_->devtools;
    if (handled) {
      devtools.call("Fetch.enable", {{"patterns", Json::array({{{"urlPattern", "*"}}})}}, held.session);
      devtools.call("Runtime.runIfWaitingForDebugger", Json::object(), held.session,
                    [browser = browser_, target = held.target](const DevTools::Answer&) {
                      browser->devtools->call("Target.closeTarget", {{"targetId", target}});
                    });
    } else {
      devtools.call("Runtime.runIfWaitingForDebugger", Json::object(), held.session);
    }
  }

  std::shared_ptr<Browser> browser_;
  std::string target_;   // the page's target id, also its top frame's id
  std::string session_;  // the page's DevTools session
  Com<Settings> settings_ = Com<Settings>::adopt(new Settings());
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

}  // namespace vh::webview2_double
