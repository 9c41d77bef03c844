// varnholt-launcher: claims the user's launcher data (a later start hands over to the running launcher and
// ends), starts the diagnostics log, registers the link opener and the command dispatcher, builds the
// application context on a large-stack worker thread, then runs the window's event loop until the user closes
// it. The shell is the one this build was made with (WebKitGTK on Linux, WebView2 on Windows).
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>

#include "app/context.hpp"
#include "app/identity.hpp"
#include "bridge/dispatcher.hpp"
#include "bridge/links.hpp"
#include "platform/folders.hpp"
#include "platform/single_instance.hpp"
#include "platform/thread.hpp"
#include "shell/shell.hpp"
#include "util/log.hpp"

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

#ifdef _WIN32
constexpr const char* kSystem = "Windows";
#else
constexpr const char* kSystem = "Linux";
#endif

[[noreturn]] void fail(const std::string& message) {
  const std::string line = "varnholt-launcher: " + message;
  std::fprintf(stderr, "%s\n", line.c_str());
  std::fflush(stderr);
  vh::log::line("start failed: " + message);
  vh::log::flush();
  vh::shell::main_shell().report_start_failure(line);
  std::exit(kStartupFailure);
}

/**
 * One launcher per user's data. True when this process is it; a later start has by now asked the running one
 * to show its window (that one writes the log line), and must end without opening anything.
 */
bool claim_user_data(const vh::platform::Folders& folders, vh::shell::Shell& shell) {
  auto role = vh::platform::claim_single_instance(folders, [&shell] {
    shell.post_to_ui_thread([&shell] { shell.present_window(); });
    vh::log::line("another start of the launcher: this window brought to the front");
  });
  if (!role) {
    // Better a second window than none: the launcher goes on, and says why on standard error.
    std::fprintf(stderr, "varnholt-launcher: the one-launcher check failed: %s\n", role.message().c_str());
    return true;
  }
  if (*role == vh::platform::InstanceRole::other_unreachable) {
    std::fprintf(stderr, "varnholt-launcher: a launcher is already running for this user but did not answer\n");
  }
  return *role == vh::platform::InstanceRole::first;
}

}  // namespace

int main() {
  vh::shell::Shell& shell = vh::shell::main_shell();
  const vh::platform::Folders folders = vh::platform::Folders::from_environment();
  if (!claim_user_data(folders, shell)) return 0;
  vh::log::start(folders.log_folder / "launcher.log");
  vh::log::line(std::string("start ") + std::string(vh::app::kProductName) + " " + std::string(vh::app::kVersion) +
                " (" + kSystem + ")");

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
  // A start from here on is the first one again.
  vh::platform::release_instance_claim();
  vh::log::line("window closed: exit 0");
  vh::log::flush();
  return 0;
}
