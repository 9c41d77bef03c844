#include "dispatcher.hpp"

#include <utility>
#include <vector>

namespace vh::webview2_double {

namespace {
constexpr UINT kRunQueued = WM_APP + 0x2e1;
}  // namespace

std::shared_ptr<Dispatcher> Dispatcher::for_this_thread() {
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

void Dispatcher::post(std::function<void()> work) {
  if (work_.post(std::move(work))) PostMessageW(window_, kRunQueued, 0, 0);
}

Dispatcher::Dispatcher() : thread_(GetCurrentThreadId()) {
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
    if (window_) {
      SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
      work_.open();  // nothing can be queued yet: no one has this dispatcher
    }
  }
}

LRESULT CALLBACK Dispatcher::procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message != kRunQueued) return DefWindowProcW(window, message, wparam, lparam);
  auto* self = reinterpret_cast<Dispatcher*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (!self) return 0;
  // Callbacks run one after the other: a wake reached from a message loop inside a handler (a modal dialog, a
  // call that pumps messages while it waits) is held until that handler has returned, as WebView2's are; the
  // work it stands for stays queued.
  if (self->running_) {
    self->held_ = true;
    return 0;
  }
  self->running_ = true;
  self->work_.run();
  self->running_ = false;
  if (self->held_) {
    self->held_ = false;
    PostMessageW(window, kRunQueued, 0, 0);
  }
  return 0;
}

}  // namespace vh::webview2_double
