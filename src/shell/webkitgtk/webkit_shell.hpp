// The shell on Linux: a GTK 3 window holding a WebKitGTK web view.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "shell/app_context.hpp"
#include "shell/event_queue.hpp"
#include "shell/shell.hpp"

typedef struct _GtkWidget GtkWidget;
typedef struct _WebKitWebView WebKitWebView;
typedef struct _WebKitWebContext WebKitWebContext;

namespace vh::shell {

class WebKitShell final : public Shell {
 public:
  WebKitShell() = default;
  WebKitShell(const WebKitShell&) = delete;
  WebKitShell& operator=(const WebKitShell&) = delete;

  Result<void> run(const ApplicationContext& context) override;

  void load_stored_page() override;
  void evaluate_script(const std::string& script) override;
  void post_to_ui_thread(std::function<void()> work) override;
  Result<void> minimize_window() override;
  void emit(std::string_view name, const nlohmann::json& payload) override;

 private:
  struct Callbacks;
  friend struct Callbacks;

  WebKitWebContext* make_web_context();
  WebKitWebView* make_web_view(WebKitWebContext* web_context);
  void flush_events();

  const ApplicationContext* context_ = nullptr;
  EventQueue events_;
  bool evaluation_in_flight_ = false;
  GtkWidget* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
};

}  // namespace vh::shell
