// The command dispatcher: routes every page invocation by name, decodes its arguments, runs it and answers.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "games/install_queue.hpp"
#include "games/update_plan.hpp"
#include "games/verify_files.hpp"
#include "games/launch.hpp"
#include "games/work_marks.hpp"
#include "platform/folders.hpp"
#include "shell/shell.hpp"
#include "util/event_sink.hpp"
#include "util/result.hpp"

namespace vh::bridge {

/** What the commands do once their arguments are decoded; the installed set calls the real operations. */
struct HostOperations {
  std::function<Result<void>(const std::string& url)> open_url;
  std::function<bool(std::string_view game_name, const platform::Folders&)> check_game_installed;
  /** Runs one install job of the queue to its end, on the job's own thread. */
  games::InstallQueue::Runner download_and_install_game;
  /** Where the download queue is kept across restarts; empty keeps nothing. */
  std::filesystem::path install_jobs_file;
  std::function<Result<void>(std::string_view game_name, const platform::Folders&, const games::MinimizeWindow&)>
      launch_game;
  std::function<Result<void>(std::string_view game_name, const platform::Folders&)> uninstall_game;
  /** Our own command beside the six: the install or uninstall of a title that has not ended (a crash cut it). */
  std::function<games::Work(std::string_view game_name, const platform::Folders&)> unfinished_work;
  /** Shows a folder in the system's file manager (the diagnostics log's, for `open_log_folder`). */
  std::function<Result<void>(const std::filesystem::path& folder)> open_folder;
  /** Whether the service serves something new for an installed title (`check_game_update`). */
  std::function<Result<games::UpdateCheck>(std::string_view game_name, std::string_view url, const platform::Folders&)>
      check_game_update;
  /** Reads an installed title's files against its record (`verify_game_files`). */
  std::function<Result<games::VerifyReport>(std::string_view game_name, const platform::Folders&,
                                            const games::CancelSignal* stop, const games::VerifyProgress& progress)>
      verify_game_files;

  static HostOperations installed();
};

/** The greeting `greet` answers with. */
std::string greeting(std::string_view name);

/**
 * Decodes one required text argument. On failure, the whole text the page receives:
 * "invalid args `KEY` for command `COMMAND`: REASON".
 */
Result<std::string> decode_text_argument(const nlohmann::json& args, std::string_view command, std::string_view key);

class Dispatcher {
 public:
  explicit Dispatcher(shell::Shell& shell, HostOperations operations = HostOperations::installed());
  // The command table refers to this object.
  Dispatcher(const Dispatcher&) = delete;
  Dispatcher& operator=(const Dispatcher&) = delete;

  /**
   * Handles one invocation, on the UI thread. `greet` (and any added command) answers before this returns;
   * the other commands each start on a thread of their own and answer on the UI thread when they end. Each
   * answer leaves a line in the diagnostics log: the command, its title if any, the outcome and how long it took.
   */
  void dispatch(const std::string& command, const nlohmann::json& args, std::shared_ptr<shell::CommandReply> reply);

  /** The download queue the install commands drive. */
  games::InstallQueue& install_queue() { return *queue_; }

  /** A command that runs on the UI thread, answering with a value or an error text. */
  using UiCommand = std::function<Result<nlohmann::json>(const nlohmann::json& args)>;
  /** Adds a command beside the six (the test build's event trigger). */
  void add_command(std::string name, UiCommand command);

 private:
  using Task = std::function<Result<nlohmann::json>()>;
  using Texts = std::vector<std::string>;
  /** What a command does once its arguments are decoded: answers at once, or runs a task on its own thread. */
  using Start = std::variant<Result<nlohmann::json>, Task>;
  struct Command {
    std::vector<std::string_view> keys;  // required text arguments, decoded in this order
    std::function<Start(Texts& texts, const nlohmann::json& args)> start;
  };

  /** The commands of updates, verifications and repairs (dispatcher_updates.cpp). */
  void add_update_commands();

  static void answer(const Result<nlohmann::json>& result, shell::CommandReply& reply);
  void start_task(Task task, std::shared_ptr<shell::CommandReply> reply);

  shell::Shell& shell_;
  HostOperations operations_;
  // Made after the operations it runs jobs with; its jobs' threads refer to the shell.
  std::unique_ptr<games::InstallQueue> queue_;
  std::map<std::string, Command, std::less<>> commands_;
  std::map<std::string, UiCommand, std::less<>> extra_commands_;
  struct UpdateState;
  std::shared_ptr<UpdateState> updates_;  // shared with the tasks, which may outlive a command's start
};

}  // namespace vh::bridge
