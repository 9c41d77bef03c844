// The shell on Linux: a GTK 3 window holding a WebKitGTK web view, behind the engine.
#pragma once

#include <chrono>
#include <functional>
#include <string>

#include "shell/engine.hpp"
#include "shell/webkitgtk/caret_rest.hpp"
#include "shell/webkitgtk/page_channel.hpp"

typedef struct _GtkWidget GtkWidget;
typedef struct _WebKitWebView WebKitWebView;
typedef struct _WebKitWebContext WebKitWebContext;

namespace vh::shell {

class WebKitShell final : public Engine {
 public:
  // The shell
  Result<void> run(const ApplicationContext& context) override;
  void load_stored_page() override;
  void evaluate_script(const std::string& script) override;
  void post_to_ui_thread(std::function<void()> work) override;
  Result<void> minimize_window() override;
  void present_window() override;

 private:
  struct Callbacks;
  friend struct Callbacks;

  // The engine's operations
  std::string shown_address() override;
  bool run_in_page(const std::string& script, std::function<void()> ended) override;
  bool set_timer(std::chrono::milliseconds wait, std::function<void()> fire) override;
  void cancel_timer() override;
  void show_notice(bool shown) override;
  void close_with_failure(std::string message) override;

  WebKitWebContext* make_web_context();
  WebKitWebView* make_web_view(WebKitWebContext* web_context);
  GtkWidget* make_notice();
  /** Whether a handler's message comes from our page's top frame. */
  bool from_page(const nlohmann::json& message);

  const PageChannel channel_;
  std::string failure_;        // set when the window closed because the page could never be shown
  bool load_failed_ = false;   // the load under way failed
  unsigned timer_ = 0;         // the GLib source of the engine's timer, 0 when none is set
  GtkWidget* window_ = nullptr;
  GtkWidget* stack_ = nullptr;  // the page, and the notice in its place
  GtkWidget* reload_button_ = nullptr;
  WebKitWebView* view_ = nullptr;
  CaretRest caret_rest_;
};

}  // namespace vh::shell
