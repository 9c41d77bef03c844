// The queue onto the thread that created the environment: a message-only window of that thread, woken through
// the shell's PostedWork.
//
// Every completion handler and event runs on the thread that created the environment, from its message loop
// (a message-only window of the double), never inside the call that caused it, and never inside another one: a
// message loop run by a handler (a modal dialog, a wait that pumps messages) runs no callback of the double.
#pragma once

#include <windows.h>

#include <functional>
#include <memory>

#include "shell/posted_work.hpp"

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
  shell::PostedWork work_;  // the shell's queue: one wake for everything waiting
  bool running_ = false;    // the dispatcher's thread only
  bool held_ = false;       // a wake came while callbacks ran
};

}  // namespace vh::webview2_double
