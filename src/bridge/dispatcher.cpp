// Dispatch, argument decoding, and the two commands that are not about games.
#include "bridge/dispatcher.hpp"

#include <chrono>
#include <exception>
#include <future>
#include <system_error>
#include <thread>
#include <utility>
#include <variant>

#include "bridge/web_address.hpp"
#include "games/check.hpp"
#include "games/install.hpp"
#if VH_WITH_DOWNLOAD
#include "games/game_update.hpp"
#endif
#include "games/uninstall.hpp"
#include "platform/open_url.hpp"
#include "util/log.hpp"

namespace vh::bridge {

namespace {

using nlohmann::json;

/** How the page's JSON decoder describes a value that is not the text it expected. */
std::string describe_unexpected(const json& value) {
  std::string what;
  switch (value.type()) {
    case json::value_t::null: what = "null"; break;
    case json::value_t::boolean: what = "boolean `" + value.dump() + "`"; break;
    case json::value_t::number_integer:
    case json::value_t::number_unsigned: what = "integer `" + value.dump() + "`"; break;
    case json::value_t::number_float: what = "floating point `" + value.dump() + "`"; break;
    case json::value_t::array: what = "sequence"; break;
    case json::value_t::object: what = "map"; break;
    case json::value_t::binary: what = "byte array"; break;
    default: what = "value"; break;
  }
  return "invalid type: " + what + ", expected a string";
}

Result<json> null_or_error(const Result<void>& result) {
  if (!result) return result.error();
  return json(nullptr);
}

/**
 * Passes the answer on and writes the command's line to the log. Only the command's name, its title, a yes or
 * no answer and the error text are written: never the other arguments (addresses with their queries, names).
 */
class LoggedReply final : public shell::CommandReply {
 public:
  LoggedReply(std::string command, const json& args, std::shared_ptr<shell::CommandReply> inner)
      : inner_(std::move(inner)), started_(std::chrono::steady_clock::now()) {
    line_ = "command " + command;
    if (args.is_object()) {
      if (const auto title = args.find("gameName"); title != args.end() && title->is_string()) {
        line_ += " " + json(title->get<std::string>()).dump();
      }
    }
  }
  void resolve(const json& value) override {
    write(value.is_boolean() ? (value.get<bool>() ? "ok true" : "ok false") : "ok");
    inner_->resolve(value);
  }
  void reject(const std::string& message) override {
    write("failed: " + message);
    inner_->reject(message);
  }

 private:
  void write(const std::string& outcome) {
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started_);
    log::line(line_ + ": " + outcome + " (" + std::to_string(took.count()) + " ms)");
  }
  std::shared_ptr<shell::CommandReply> inner_;
  std::chrono::steady_clock::time_point started_;
  std::string line_;
};

}  // namespace

HostOperations HostOperations::installed() {
  HostOperations operations;
  operations.open_url = platform::open_with_default_handler;
  operations.check_game_installed = games::check_game_installed;
#if VH_WITH_DOWNLOAD
  operations.download_and_install_game = [](games::InstallJob& job, EventSink& events) {
    return games::run_install_job(job, events, games::InstallOptions{});
  };
#else
  // A build without the download code still serves the other commands; this one says why it cannot run.
  operations.download_and_install_game = [](games::InstallJob&, EventSink&) {
    return games::JobResult{games::JobEnding::kFailedBeforeBody, make_error("download and install is not part of this build")};
  };
#endif
  operations.install_jobs_file = platform::Folders::from_environment().launcher_data / "install-jobs.json";
  operations.launch_game = games::launch_game;
  operations.uninstall_game = games::uninstall_game;
  operations.unfinished_work = games::unfinished_work;
  operations.open_folder = platform::open_folder;
  operations.verify_game_files = games::verify_game_files;
#if VH_WITH_DOWNLOAD
  operations.check_game_update = [](std::string_view game_name, std::string_view url, const platform::Folders& folders) {
    return games::check_game_update(game_name, url, folders);
  };
#else
  operations.check_game_update = [](std::string_view, std::string_view, const platform::Folders&) -> Result<games::UpdateCheck> {
    return make_error("update checks are not part of this build");
  };
#endif
  return operations;
}

std::string greeting(std::string_view name) {
  return "Hello, " + std::string(name) + "! You've been greeted by the Varnholt Launcher host.";
}

Result<std::string> decode_text_argument(const json& args, std::string_view command, std::string_view key) {
  const auto fail = [&](const std::string& reason) {
    return make_error("invalid args `" + std::string(key) + "` for command `" + std::string(command) +
                      "`: " + reason);
  };
  if (!args.is_object()) return fail("command " + std::string(command) + " missing required key " + std::string(key));
  const auto it = args.find(key);
  if (it == args.end()) return fail("command " + std::string(command) + " missing required key " + std::string(key));
  if (!it->is_string()) return fail(describe_unexpected(*it));
  return it->get<std::string>();
}

Dispatcher::Dispatcher(shell::Shell& shell, HostOperations operations)
    : shell_(shell),
      operations_(std::move(operations)),
      queue_(std::make_unique<games::InstallQueue>(platform::Folders::from_environment(), shell_,
                                                   operations_.install_jobs_file, operations_.download_and_install_game)) {
  // Each command: the text arguments it requires, in the order their errors are reported, and what it does
  // with them on the UI thread: answer at once, or hand back a task for a thread of its own.
  const auto folders = [] { return platform::Folders::from_environment(); };
  commands_.emplace("greet", Command{{"name"}, [](Texts& texts, const json&) -> Start { return json(greeting(texts[0])); }});

  commands_.emplace("open_url", Command{{"url"}, [this](Texts& texts, const json&) -> Start {
    return Task([open = operations_.open_url, url = std::move(texts[0])]() -> Result<json> {
      if (auto allowed = check_web_address(url); !allowed) return allowed.error();
      return null_or_error(open(url));
    });
  }});

  commands_.emplace("check_game_installed", Command{{"gameName"}, [this, folders](Texts& texts, const json&) -> Start {
    return Task([check = operations_.check_game_installed, folders, game_name = std::move(texts[0])]() -> Result<json> {
      return json(check(game_name, folders()));
    });
  }});

  // The check's answer stays a boolean; a page that wants to tell an interrupted install or uninstall from a
  // game never installed asks this too: null, "install" or "uninstall".
  commands_.emplace("get_unfinished_work", Command{{"gameName"}, [this, folders](Texts& texts, const json&) -> Start {
    return Task([unfinished = operations_.unfinished_work, folders, game_name = std::move(texts[0])]() -> Result<json> {
      const games::Work work = unfinished ? unfinished(game_name, folders()) : games::Work::kNone;
      if (work == games::Work::kNone) return json(nullptr);
      return json(std::string(games::work_name(work)));
    });
  }});

  commands_.emplace("download_and_install_game", Command{{"gameName", "downloadUrl"}, [this](Texts& texts, const json&) -> Start {
    // The job goes in line at once; the call answers when it ends (a pause keeps it waiting). A second install of
    // a title that has a job is refused by the queue.
    return Task([queue = queue_.get(), game_name = std::move(texts[0]), download_url = std::move(texts[1])]() -> Result<json> {
      auto ended = std::make_shared<std::promise<Result<void>>>();
      std::future<Result<void>> outcome = ended->get_future();
      if (Result<void> added = queue->add(game_name, download_url, [ended](const Result<void>& result) { ended->set_value(result); });
          !added)
        return added.error();
      return null_or_error(outcome.get());
    });
  }});

  // Our own commands beside the six: the download queue.
  commands_.emplace("list_install_jobs", Command{{}, [this](Texts&, const json&) -> Start {
    return Task([queue = queue_.get()]() -> Result<json> { return queue->list(); });
  }});
  const auto title_command = [this](bool (games::InstallQueue::*operation)(std::string_view)) {
    return Command{{"gameName"}, [this, operation](Texts& texts, const json&) -> Start {
      return Task([queue = queue_.get(), operation, game_name = std::move(texts[0])]() -> Result<json> {
        return json((queue->*operation)(game_name));
      });
    }};
  };
  commands_.emplace("pause_install", title_command(&games::InstallQueue::pause));
  commands_.emplace("resume_install", title_command(&games::InstallQueue::resume));
  // Only a flag is set, or a job not begun leaves the line: the job's own thread takes back what it wrote.
  commands_.emplace("cancel_install", title_command(&games::InstallQueue::cancel));
  commands_.emplace("move_install_to_front", title_command(&games::InstallQueue::move_to_front));
  commands_.emplace("get_install_limit", Command{{}, [this](Texts&, const json&) -> Start {
    return json(queue_->limit());
  }});
  commands_.emplace("set_install_limit", Command{{}, [this](Texts&, const json& args) -> Start {
    const auto limit = args.is_object() ? args.find("limit") : args.end();
    if (!args.is_object() || limit == args.end() || !limit->is_number_integer())
      return Result<json>(make_error(std::string(games::kLimitRefused)));
    return Task([queue = queue_.get(), value = limit->get<long long>()]() -> Result<json> {
      Result<int> set = queue->set_limit(value);
      if (!set) return set.error();
      return json(*set);
    });
  }});

  commands_.emplace("launch_game", Command{{"gameName"}, [this, folders](Texts& texts, const json&) -> Start {
    // The window belongs to the UI thread: the game's task only asks for it to be minimized.
    games::MinimizeWindow minimize = [&shell = shell_]() -> Result<void> {
      shell.post_to_ui_thread([&shell] { (void)shell.minimize_window(); });
      return success();
    };
    return Task([launch = operations_.launch_game, minimize = std::move(minimize), folders,
                 game_name = std::move(texts[0])]() -> Result<json> {
      return null_or_error(launch(game_name, folders(), minimize));
    });
  }});

  commands_.emplace("uninstall_game", Command{{"gameName"}, [this, folders](Texts& texts, const json&) -> Start {
    return Task([uninstall = operations_.uninstall_game, folders, game_name = std::move(texts[0])]() -> Result<json> {
      return null_or_error(uninstall(game_name, folders()));
    });
  }});

  add_update_commands();

  // The page names no path: the host opens its own log folder, made first so that there is one to show.
  commands_.emplace("open_log_folder", Command{{}, [this, folders](Texts&, const json&) -> Start {
    return Task([open = operations_.open_folder, folders]() -> Result<json> {
      const std::filesystem::path folder = folders().log_folder;
      std::error_code error;
      std::filesystem::create_directories(folder, error);
      if (error) return make_error("cannot make the log folder " + folder.string() + ": " + error.message());
      return null_or_error(open(folder));
    });
  }});
}

void Dispatcher::add_command(std::string name, UiCommand command) {
  extra_commands_[std::move(name)] = std::move(command);
}

void Dispatcher::dispatch(const std::string& command, const json& args, std::shared_ptr<shell::CommandReply> reply) {
  reply = std::make_shared<LoggedReply>(command, args, std::move(reply));
  const auto found = commands_.find(command);
  if (found == commands_.end()) {
    if (const auto extra = extra_commands_.find(command); extra != extra_commands_.end()) {
      return answer(extra->second(args), *reply);
    }
    return reply->reject("Command " + command + " not found");
  }
  // Every argument is decoded here, on the UI thread, so that a bad call never starts anything.
  Texts texts;
  for (const std::string_view key : found->second.keys) {
    auto text = decode_text_argument(args, command, key);
    if (!text) return reply->reject(text.message());
    texts.push_back(std::move(*text));
  }
  Start started = found->second.start(texts, args);
  if (auto* task = std::get_if<Task>(&started)) return start_task(std::move(*task), std::move(reply));
  answer(std::get<Result<json>>(started), *reply);
}

void Dispatcher::answer(const Result<json>& result, shell::CommandReply& reply) {
  if (result) {
    reply.resolve(*result);
  } else {
    reply.reject(result.message());
  }
}

void Dispatcher::start_task(Task task, std::shared_ptr<shell::CommandReply> reply) {
  // One thread per call: commands may wait minutes on an installer, and none may wait for another.
  auto body = [&shell = shell_, task = std::move(task), reply]() mutable {
    Result<json> result = make_error("the command failed");
    try {
      result = task();
    } catch (const std::exception& error) {
      result = make_error(error.what());
    }
    // The reply moves into the UI thread's work, so its last reference is dropped there, never here. It waits
    // for the command's events: the page stops listening to them once it has the answer.
    shell.post_after_events([reply = std::move(reply), result = std::move(result)] { answer(result, *reply); });
  };
  try {
    std::thread(std::move(body)).detach();
  } catch (const std::system_error& error) {
    reply->reject(std::string("unable to start the command: ") + error.what());
  }
}

}  // namespace vh::bridge
