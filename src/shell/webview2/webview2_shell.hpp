// The shell on Windows: a Win32 window holding a WebView2 web view, behind the engine.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "shell/engine.hpp"
#include "shell/posted_work.hpp"
#include "shell/webview2/notice_panel.hpp"

namespace vh::shell {

class WebView2Shell final : public Engine {
 public:
  WebView2Shell();
  ~WebView2Shell() override;

  // The shell
  Result<void> run(const ApplicationContext& context) override;
  void load_stored_page() override;
  void evaluate_script(const std::string& script) override;
  void post_to_ui_thread(std::function<void()> work) override;
  Result<void> minimize_window() override;
  void present_window() override;
  void report_start_failure(const std::string& text) override;

 private:
  struct View;  // the web view's COM objects; only the .cpp knows their types
  struct Callbacks;
  friend struct Callbacks;

  // The engine's operations
  std::string shown_address() override;
  bool run_in_page(const std::string& script, std::function<void()> ended) override;
  bool set_timer(std::chrono::milliseconds wait, std::function<void()> fire) override;
  void cancel_timer() override;
  void show_notice(bool shown) override;
  void close_with_failure(std::string message) override;
  void remake_view() override;
  void send_message(const std::string& json) override;

  void start_view();
  void focus_content();
  void update_dpi_resources();

  std::atomic<HWND> window_{nullptr};
  View* view_ = nullptr;
  // Each web view made (at start, and again after its browser process ended) gets a new number; handlers of a
  // view that is gone see it and do nothing.
  std::uint64_t view_number_ = 0;
  std::string failure_;          // set when the window closed because the page could never be shown
  bool runtime_missing_ = false;  // the failure is that no WebView2 runtime could be found
  PostedWork posted_;
  std::function<void()> timer_;  // the engine's timer (a window timer), empty when none is set
  webview2::NoticePanel notice_;
};

}  // namespace vh::shell
