// varnholt-launcher: registers the link opener and the command dispatcher, builds the application context on
// a large-stack worker thread, then runs the window's event loop until the user closes it. The shell is the
// one this build was made with (WebKitGTK on Linux, WebView2 on Windows).
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>

#include "app/context.hpp"
#include "bridge/dispatcher.hpp"
#include "bridge/links.hpp"
#include "platform/thread.hpp"
#include "shell/shell.hpp"

#ifdef VH_AUTOMATION
#include "app/automation.hpp"
#endif

namespace {

constexpr int kStartupFailure = 101;
constexpr std::size_t kContextStackSize = 8 * 1024 * 1024;

#ifdef VH_AUTOMATION
constexpr bool kAutomationAllowed = true;
#else
constexpr bool kAutomationAllowed = false;
#endif

[[noreturn]] void fail(const std::string& message) {
  const std::string line = "varnholt-launcher: " + message;
  std::fprintf(stderr, "%s\n", line.c_str());
  std::fflush(stderr);
  vh::shell::main_shell().report_start_failure(line);
  std::exit(kStartupFailure);
}

}  // namespace

int main() {
  vh::shell::Shell& shell = vh::shell::main_shell();

  shell.set_link_handler([](const std::string& url) {
    if (auto opened = vh::bridge::open_link(url); !opened) std::fprintf(stderr, "%s\n", opened.message().c_str());
  });

  // Lives until the process ends: command threads still running when the window closes may answer late.
  auto* dispatcher = new vh::bridge::Dispatcher(shell);
#ifdef VH_AUTOMATION
  vh::app::add_automation_commands(*dispatcher, shell);
#endif
  shell.set_command_handler([dispatcher](const std::string& command, const nlohmann::json& args,
                                         std::shared_ptr<vh::shell::CommandReply> reply) {
    dispatcher->dispatch(command, args, std::move(reply));
  });

  // The context is built on a thread of its own with a generous stack; the main thread only waits for it.
  std::optional<vh::Result<vh::shell::ApplicationContext>> built;
  auto started = vh::platform::run_on_thread_with_stack(kContextStackSize, [&built] {
    try {
      built.emplace(vh::app::build_context(kAutomationAllowed));
    } catch (const std::exception& error) {
      built.emplace(vh::make_error(error.what()));
    }
  });
  if (!started) fail("unable to create thread with 8MiB stack: " + started.message());
  if (!built || !*built) {
    fail("building the application context failed: " + (built ? built->message() : std::string("no result")));
  }

  static const vh::shell::ApplicationContext context = std::move(built->value());
  if (auto ran = shell.run(context); !ran) fail("running the application failed: " + ran.message());
  return 0;
}
