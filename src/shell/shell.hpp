// The web-view shell as the rest of the host sees it: one window with the stored page, and its UI thread.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "shell/app_context.hpp"
#include "util/event_sink.hpp"
#include "util/result.hpp"

namespace vh::shell {

/** The single answer to one page invocation. Used on the UI thread only, and answered exactly once. */
class CommandReply {
 public:
  virtual ~CommandReply() = default;
  virtual void resolve(const nlohmann::json& value) = 0;
  /** The page's promise rejects with exactly this text. */
  virtual void reject(const std::string& message) = 0;
};

/** Receives every command invocation of the page, on the UI thread. */
using CommandHandler =
    std::function<void(const std::string& command, const nlohmann::json& args, std::shared_ptr<CommandReply> reply)>;

/**
 * Receives every address the link opener took over (scheme not yet checked), one at a time and in the order they
 * came, on a thread of the shell's own: the system's handlers may block or ask the user, which must hold neither
 * the UI thread nor the web view's callbacks.
 */
using LinkHandler = std::function<void(const std::string& url)>;

/**
 * What the bridge needs from the window and its web view. The event sink side (emit) may be called from any
 * thread: events reach the page's handlers in the order they were emitted, none merged. Events are for the page
 * that is shown: those emitted while it cannot take them (the notice stands in its place, the view shows no
 * document of ours, it is being replaced, or a batch's script could not run in it) are dropped, and hold back
 * no answer waiting behind them.
 */
class Shell : public EventSink {
 public:
  /** The link opener: a click on an outside link (or a request for a new window) goes here, not to the view. */
  void set_link_handler(LinkHandler handler) { link_handler_ = std::move(handler); }
  /** Every page invocation goes here. */
  void set_command_handler(CommandHandler handler) { command_handler_ = std::move(handler); }

  /**
   * Opens the main window from the context, loads the stored page and runs the event loop until the window
   * is closed. Fails when the window or its web view cannot be made. Main thread only; at most once. The
   * context must outlive the shell.
   */
  virtual Result<void> run(const ApplicationContext& context) = 0;

  /** Loads the stored page document into the web view. UI thread. */
  virtual void load_stored_page() = 0;
  /** Runs a script in the page's top frame; its result is ignored. UI thread. */
  virtual void evaluate_script(const std::string& script) = 0;
  /** Runs `work` later on the UI thread; callable from any thread. */
  virtual void post_to_ui_thread(std::function<void()> work) = 0;
  /**
   * Runs `work` on the UI thread once every event emitted before this call has been handed to the page; for
   * answers, which must not overtake the events of their command. Callable from any thread.
   */
  virtual void post_after_events(std::function<void()> work) = 0;
  /** Iconifies the main window. UI thread. */
  virtual Result<void> minimize_window() = 0;
  /**
   * The program could not start; `text` went to standard error. A shell whose users never see that stream
   * also shows it to them, and returns once they have seen it. Main thread.
   */
  virtual void report_start_failure(const std::string& text) { (void)text; }
  /** Brings the main window to the front, restored if minimized; nothing before it is open. UI thread. */
  virtual void present_window() = 0;

 protected:
  LinkHandler link_handler_;
  CommandHandler command_handler_;
};

/** The shell of this build (WebKitGTK on Linux, WebView2 on Windows): one per process, never destroyed. */
Shell& main_shell();

}  // namespace vh::shell
