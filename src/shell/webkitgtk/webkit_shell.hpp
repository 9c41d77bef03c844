// The shell on Linux: a GTK 3 window holding a WebKitGTK web view.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "shell/app_context.hpp"
#include "shell/event_pump.hpp"
#include "shell/shell.hpp"
#include "shell/webkitgtk/caret_rest.hpp"

typedef struct _GtkWidget GtkWidget;
typedef struct _WebKitWebView WebKitWebView;
typedef struct _WebKitWebContext WebKitWebContext;

namespace vh::shell {

class WebKitShell final : public Shell {
 public:
  WebKitShell();
  WebKitShell(const WebKitShell&) = delete;
  WebKitShell& operator=(const WebKitShell&) = delete;

  Result<void> run(const ApplicationContext& context) override;

  void load_stored_page() override;
  void evaluate_script(const std::string& script) override;
  void post_to_ui_thread(std::function<void()> work) override;
  void post_after_events(std::function<void()> work) override;
  Result<void> minimize_window() override;
  void present_window() override;
  void emit(std::string_view name, const nlohmann::json& payload) override;

 private:
  struct Callbacks;
  friend struct Callbacks;

  /** What the event pump needs of the web view. */
  class PumpView final : public EventPump::View {
   public:
    explicit PumpView(WebKitShell& shell) : shell_(shell) {}
    void post(std::function<void()> work) override;
    bool page_ready() override;
    bool run_script(const std::string& script, std::function<void()> ended) override;
    bool set_timer(std::chrono::milliseconds wait, std::function<void()> fire) override;
    void cancel_timer() override;

   private:
    WebKitShell& shell_;
    unsigned timer_ = 0;  // the GLib source that hands over the next batch, 0 when none waits
  };

  WebKitWebContext* make_web_context();
  WebKitWebView* make_web_view(WebKitWebContext* web_context);
  /** Whether a message to a handler comes from our page's top frame (see page_start_script). */
  bool from_page(const nlohmann::json& message) const;
  /** Whether the view shows a document of the page's origin. */
  bool shows_page() const;

  const ApplicationContext* context_ = nullptr;
  PumpView pump_view_{*this};
  EventPump events_{pump_view_};
  bool notice_shown_ = false;  // the page's process ended: the notice stands in its place
  std::string secret_;
  bool page_loaded_ = false;   // the page finished loading at least once
  std::string fatal_error_;    // set when the window closed because the page could never be shown
  GtkWidget* window_ = nullptr;
  GtkWidget* stack_ = nullptr;
  GtkWidget* reload_button_ = nullptr;
  WebKitWebView* view_ = nullptr;
  CaretRest caret_rest_;
};

}  // namespace vh::shell
