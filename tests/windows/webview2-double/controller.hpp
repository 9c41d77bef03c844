// The controller: the web view's place in the launcher's window. The browser is headless, so bounds become the
// size of its window and the background its default; visibility and focus are only recorded.
#pragma once

#include <windows.h>

#include <memory>
#include <string>
#include <utility>

#include "WebView2.h"
#include "browser.hpp"
#include "com_object.hpp"
#include "text.hpp"
#include "webview.hpp"
#include "webview2_stubs.h"

namespace vh::webview2_double {

// Keeps the launcher's settings for the view and forwards the two a headless browser can act on,
// size and background, as DevTools calls that wait for no answer. Each put stores its value first
// and then decides whether there is something to send. Close() sets closed_ for good: after it the
// view is no longer handed out and nothing more is sent from here, while the stored values can
// still be read.
class Controller final : public Unknown<Controller, ICoreWebView2Controller2Stub> {
 public:
  Controller(WebView* view, HWND parent) : view_(Com<WebView>::share(view)), parent_(parent) {}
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
  // The position is dropped and the size alone is sent: left 10, top 20, right 810, bottom 620
  // gives 800 by 600.
  HRESULT STDMETHODCALLTYPE put_Bounds(RECT bounds) override {
    bounds_ = bounds;
    const int width = bounds.right - bounds.left;
    const int height = bounds.bottom - bounds.top;
    // An empty or inverted rectangle is stored but not sent. A window_id_ of 0 means no window is
    // known for the page, so there is nothing to resize.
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
    // Set before the view closes, so a Close() reached again from there returns at once.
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
    // The protocol takes alpha from 0 to 1, hence the division: 255 becomes 1.0 and 0 stays 0. The
    // session id is passed because this setting belongs to the page, whereas the window bounds go
    // to the browser itself.
    browser()->devtools->call(
        "Emulation.setDefaultBackgroundColorOverride",
        {{"color", {{"r", color.R}, {"g", color.G}, {"b", color.B}, {"a", color.A / 255.0}}}}, session_);
    return S_OK;
  }

  // Must run before the launcher gets the controller: put_DefaultBackgroundColor() uses browser_
  // without testing it.
  void set_window(int window_id, std::shared_ptr<Browser> browser, std::string session) {
    window_id_ = window_id;
    browser_ = std::move(browser);
    session_ = std::move(session);
  }

 private:
  Browser* browser() const { return browser_.get(); }
  Com<WebView> view_;
  HWND parent_;
  std::shared_ptr<Browser> browser_;
  std::string session_;
  int window_id_ = 0;
  BOOL visible_ = TRUE;
  RECT bounds_{};
  COREWEBVIEW2_COLOR background_{255, 255, 255, 255};
  bool closed_ = false;
};

}  // namespace vh::webview2_double
