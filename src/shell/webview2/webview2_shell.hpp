// The shell on Windows: a Win32 window holding a WebView2 web view.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>

#include "shell/app_context.hpp"
#include "shell/event_pump.hpp"
#include "shell/posted_work.hpp"
#include "shell/shell.hpp"

typedef struct HWND__* HWND;

namespace vh::shell {

class WebView2Shell final : public Shell {
 public:
  WebView2Shell();
  ~WebView2Shell() override;
  WebView2Shell(const WebView2Shell&) = delete;
  WebView2Shell& operator=(const WebView2Shell&) = delete;

  Result<void> run(const ApplicationContext& context) override;

  void load_stored_page() override;
  void evaluate_script(const std::string& script) override;
  void post_to_ui_thread(std::function<void()> work) override;
  void post_after_events(std::function<void()> work) override;
  Result<void> minimize_window() override;
  void present_window() override;
  void emit(std::string_view name, const nlohmann::json& payload) override;
  void report_start_failure(const std::string& text) override;

 private:
  struct View;  // the web view's COM objects; only the .cpp knows their types
  struct Callbacks;
  friend struct Callbacks;
  friend class WebView2Reply;

  /** What the event pump needs of the web view. */
  class PumpView final : public EventPump::View {
   public:
    explicit PumpView(WebView2Shell& shell) : shell_(shell) {}
    void post(std::function<void()> work) override;
    bool page_ready() override;
    bool run_script(const std::string& script, std::function<void()> ended) override;
    bool set_timer(std::chrono::milliseconds wait, std::function<void()> fire) override;
    void cancel_timer() override;
    /** The window timer went off. */
    void timer_fired();

   private:
    WebView2Shell& shell_;
    std::function<void()> fire_;  // the window timer's work, empty when none is set
  };

  void start_view();
  void post_answer(const std::string& json);
  void fail_and_close(std::string message);
  void show_notice(bool shown);
  void focus_content();
  void layout_notice();
  void update_dpi_resources();
  void open_link_later(std::string url);
  void open_links();

  const ApplicationContext* context_ = nullptr;
  View* view_ = nullptr;
  std::atomic<HWND> window_{nullptr};
  std::string failure_;  // set when the web view could not be made; run() then fails with it

  PostedWork posted_;

  // Each web view made (at start, and again after its browser process ended) gets a new number; handlers of a
  // view that is gone see it and do nothing.
  std::uint64_t view_number_ = 0;
  bool page_loaded_ = false;  // the current view has shown the page at least once
  bool notice_shown_ = false; // the page's process ended: the notice stands in its place
  HWND notice_text_ = nullptr;
  HWND reload_button_ = nullptr;
  void* notice_font_ = nullptr;  // HFONT at the window's DPI

  PumpView pump_view_{*this};
  EventPump events_{pump_view_};

  // Links go to the system from a thread of their own, never from inside a web view event handler.
  std::mutex links_mutex_;
  std::condition_variable links_waiting_;
  std::deque<std::string> links_;
  bool link_thread_started_ = false;
};

}  // namespace vh::shell
