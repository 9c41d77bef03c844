// The queue onto the thread that created the environment: a message-only window of that thread.
//
// Every completion handler and event runs on the thread that created the environment, from its message loop
// (a message-only window of the double), never inside the call that caused it, and never inside another one: a
// message loop run by a handler (a modal dialog, a wait that pumps messages) runs no callback of the double.
#pragma once

#include <windows.h>

#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace vh::webview2_double {

class Dispatcher {
 public:
  /** The calling thread's dispatcher, made on first use; null when its window cannot be made. */
  static std::shared_ptr<Dispatcher> for_this_thread();

  /** Runs `work` later on the dispatcher's thread, in the order posted. Any thread. */
  void post(std::function<void()> work);

 private:
  Dispatcher();
  static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

  DWORD thread_;
  HWND window_ = nullptr;
  std::mutex mutex_;
  std::deque<std::function<void()>> queue_;
  bool running_ = false;  // the dispatcher's thread only
  int held_ = 0;          // messages that came while a callback ran
};

}  // namespace vh::webview2_double
