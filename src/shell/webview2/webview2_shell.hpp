// The shell on Windows: a Win32 window holding a WebView2 web view.
#pragma once

#include <atomic>
#include <deque>
#include <functional>
#include <mutex>
#include <string>

#include "shell/app_context.hpp"
#include "shell/event_queue.hpp"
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

 private:
  struct View;  // the web view's COM objects; only the .cpp knows their types
  struct Callbacks;
  friend struct Callbacks;
  friend class WebView2Reply;

  void run_posted_work();
  void flush_events();
  void post_answer(const std::string& json);
  void fail_and_close(std::string message);

  const ApplicationContext* context_ = nullptr;
  View* view_ = nullptr;
  std::atomic<HWND> window_{nullptr};
  std::string failure_;  // set when the web view could not be made; run() then fails with it

  std::mutex posted_mutex_;
  std::deque<std::function<void()>> posted_;
  bool wake_pending_ = false;  // one window message at a time carries all posted work

  EventQueue events_;
  bool evaluation_in_flight_ = false;
  std::uint64_t in_flight_last_ = 0;  // the last event of the batch in the page
  AfterEvents after_events_;
  bool event_frame_timer_ = false;  // the window timer for the next batch is set
  BatchPacer event_pacer_;
};

}  // namespace vh::shell
