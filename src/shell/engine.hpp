// The bridge, written once for every web view. The engine owns what the page and the host agree on: which
// messages are our page's, how commands are answered, how events reach the page (EventPump), where the view
// may go and which links leave it, the stored page's requests, and what happens when a process behind the
// view ends. A back-end (one per web view: WebKitGTK, WebView2) derives from it, makes the window, and
// supplies the few platform operations below; it reports what its web view tells it through the `on_…`
// calls, which the engine turns into decisions.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "shell/event_pump.hpp"
#include "shell/page_failure.hpp"
#include "shell/page_request.hpp"
#include "shell/shell.hpp"
#include "shell/web_message.hpp"

namespace vh::shell {

class Engine : public Shell {
 public:
  /** `now`: the clock that paces the events (a test's own, or the steady clock). */
  explicit Engine(std::function<EventPump::Clock::time_point()> now = EventPump::Clock::now);
  ~Engine() override;
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  void emit(std::string_view name, const nlohmann::json& payload) final { events_.emit(name, payload); }
  void post_after_events(std::function<void()> work) final { events_.after_events(std::move(work)); }

 protected:
  // ---- What a back-end supplies (UI thread) ----

  /** The address of the document the view shows now ("" when none). */
  virtual std::string shown_address() = 0;
  /** Runs `script` in the top frame; `ended` runs once it ended, well or not. False: it could not start. */
  virtual bool run_in_page(const std::string& script, std::function<void()> ended) = 0;
  /** One timer: `fire` runs once after `wait`. False when none could be set. */
  virtual bool set_timer(std::chrono::milliseconds wait, std::function<void()> fire) = 0;
  virtual void cancel_timer() = 0;
  /** Puts the notice (with its reload button) in place of the page, or the page back. */
  virtual void show_notice(bool shown) = 0;
  /** The window closes and the event loop ends; `run` fails with `message`. */
  virtual void close_with_failure(std::string message) = 0;
  /** Only for back-ends whose view can end without the window: a new view in the same window. */
  virtual void remake_view() { close_with_failure("the web view ended and cannot be made again"); }
  /** Only for back-ends that answer commands by message: hands one answer (JSON text) to the page. */
  virtual void send_message(const std::string& json) { (void)json; }

  // ---- What a back-end reports (UI thread) ----

  /** The back-end's `run` began with this context, which outlives the shell's use of it. */
  void use_context(const ApplicationContext& context) { context_ = &context; }
  /**
   * One message of the page's channel, with whether the channel vouches for our page's top frame as its
   * sender. `reply` answers it where the channel has replies of its own; without one, a command is answered
   * by a message carrying its id and document key.
   */
  void on_page_message(const PageMessage& message, bool from_page, std::shared_ptr<CommandReply> reply = nullptr);
  /** A navigation of the view, or (`new_window`) a request for another window: true lets it go on. */
  bool on_navigation(const std::string& target, bool new_window);
  /** A request for an address of the page's origin. */
  PageResponse on_page_request(std::string_view url) const;
  /** A load of the top document ended, well or not. */
  void on_load_ended(bool succeeded);
  /** A process behind the view ended; `what` names it and `why` (may be empty) says how. */
  void on_process_ended(ViewProcessEnd ended, const std::string& what, const std::string& why = {});
  /** The notice's reload button. */
  void on_reload_chosen();
  /** The view can take events now (it was made, or made again). */
  void on_view_ready();

  // ---- For the back-end's own code ----

  const ApplicationContext& context() const { return *context_; }
  bool has_context() const { return context_ != nullptr; }
  bool notice_shown() const { return notice_shown_; }
  /** Whether the view shows a document of the page's origin. */
  bool shows_page();

 private:
  class PumpView;
  class MessageReply;

  /** Hands `url` to the link handler on the engine's link thread, in the order they came. */
  void open_link(std::string url);
  void open_links();

  const ApplicationContext* context_ = nullptr;
  bool notice_shown_ = false;  // a process ended: the notice stands in the page's place
  bool page_loaded_ = false;   // a load of the current view succeeded at least once
  std::unique_ptr<PumpView> pump_view_;
  EventPump events_;

  // Links go to the system from a thread of their own: the system's handlers may block or show a dialog, which
  // must happen neither inside a web view's callback nor on the UI thread.
  std::mutex links_mutex_;
  std::condition_variable links_waiting_;
  std::deque<std::string> links_;
  bool links_ending_ = false;
  std::thread link_thread_;  // started with the first link
};

}  // namespace vh::shell
