// varnholt-launcher: registers the link opener and the command dispatcher, builds the application context on
// a large-stack worker thread, then runs the window's event loop until the user closes it.
#include <pthread.h>

#include <cstdio>
#include <cstring>
#include <exception>
#include <optional>

#include "app/context.hpp"
#include "bridge/dispatcher.hpp"
#include "bridge/links.hpp"
#include "shell/webkitgtk/webkit_shell.hpp"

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

struct ContextJob {
  std::optional<vh::Result<vh::shell::ApplicationContext>> result;
};

void* build_context_job(void* data) {
  auto* job = static_cast<ContextJob*>(data);
  try {
    job->result.emplace(vh::app::build_context(kAutomationAllowed));
  } catch (const std::exception& error) {
    job->result.emplace(vh::make_error(error.what()));
  }
  return nullptr;
}

[[noreturn]] void fail(const std::string& message) {
  std::fprintf(stderr, "varnholt-launcher: %s\n", message.c_str());
  std::fflush(stderr);
  std::exit(kStartupFailure);
}

}  // namespace

int main() {
  // Both live until the process ends: command threads still running when the window closes may post their
  // answers late, and must find them alive.
  auto* shell = new vh::shell::WebKitShell();

  shell->set_link_handler([](const std::string& url) {
    if (auto opened = vh::bridge::open_link(url); !opened) std::fprintf(stderr, "%s\n", opened.message().c_str());
  });

  auto* dispatcher = new vh::bridge::Dispatcher(*shell);
#ifdef VH_AUTOMATION
  vh::app::add_automation_commands(*dispatcher, *shell);
#endif
  shell->set_command_handler([dispatcher](const std::string& command, const nlohmann::json& args,
                                          std::shared_ptr<vh::shell::CommandReply> reply) {
    dispatcher->dispatch(command, args, std::move(reply));
  });

  // The context is built on a thread of its own with a generous stack; the main thread only waits for it.
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  int error = pthread_attr_setstacksize(&attributes, kContextStackSize);
  ContextJob job;
  pthread_t worker;
  if (error == 0) error = pthread_create(&worker, &attributes, build_context_job, &job);
  pthread_attr_destroy(&attributes);
  if (error != 0) fail(std::string("unable to create thread with 8MiB stack: ") + std::strerror(error));
  pthread_join(worker, nullptr);
  if (!job.result || !*job.result) {
    fail("building the application context failed: " + (job.result ? job.result->message() : std::string("no result")));
  }

  static const vh::shell::ApplicationContext context = std::move(job.result->value());
  if (auto ran = shell->run(context); !ran) fail("running the application failed: " + ran.message());
  return 0;
}
