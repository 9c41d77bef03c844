// The commands of updates, verifications and repairs: asked by the library for its installed titles.
#include <future>
#include <map>
#include <mutex>
#include <semaphore>

#include "bridge/dispatcher.hpp"
#include "games/install_job.hpp"

namespace vh::bridge {

namespace {

using nlohmann::json;

// The library asks for every installed title at once: a few checks at a time keep the service and the
// connection free for the rest.
constexpr std::ptrdiff_t kChecksAtOnce = 4;

Result<json> null_or_error(const Result<void>& result) {
  if (!result) return result.error();
  return json(nullptr);
}

}  // namespace

// What the update commands share between their tasks: the gate of the checks, the verifications under way.
struct Dispatcher::UpdateState {
  // A fifth check blocks its own task at acquire() until one of the four running ones gives its
  // slot back.
  std::counting_semaphore<kChecksAtOnce> checks{kChecksAtOnce};
  std::mutex mutex;
  // An entry is here only while its verification runs. The signal is shared, so the task and
  // cancel_verify reach the same one. Take `mutex` for every access.
  std::map<std::string, std::shared_ptr<games::CancelSignal>> verifying;  // by job key
};

void Dispatcher::add_update_commands() {
  // Set before the commands below are built. Each check or verification copies the pointer, so the
  // gate and the map live as long as a task that uses them.
  updates_ = std::make_shared<UpdateState>();
  const auto folders = [] { return platform::Folders::from_environment(); };

  commands_.emplace("check_game_update", Command{{"gameName", "downloadUrl"}, [this, folders](Texts& texts, const json&) -> Start {
    return Task([check = operations_.check_game_update, state = updates_, folders, game_name = std::move(texts[0]),
                 url = std::move(texts[1])]() -> Result<json> {
      // Taken before `release` exists, so the destructor returns only a slot that was really
      // taken, on the error path as on the good one.
      state->checks.acquire();
      struct Release {
        std::counting_semaphore<kChecksAtOnce>& gate;
        ~Release() { gate.release(); }
      } release{state->checks};
      Result<games::UpdateCheck> checked = check(game_name, url, folders());
      if (!checked) return checked.error();
      return json{{"update", checked->update}, {"downloadSize", checked->download_size}};
    });
  }});

  // Jobs of the download queue, as installs are: they answer when they end.
  const auto queued = [this](games::JobPurpose purpose) {
    return Command{{"gameName", "downloadUrl"}, [this, purpose](Texts& texts, const json&) -> Start {
      return Task([queue = queue_.get(), purpose, game_name = std::move(texts[0]), url = std::move(texts[1])]() -> Result<json> {
        // Shared between this task and the queue's callback. The callback may run only once: a
        // second set_value would throw.
        auto ended = std::make_shared<std::promise<Result<void>>>();
        std::future<Result<void>> outcome = ended->get_future();
        // A refused job returns here, without waiting on a future that nothing may ever fulfil.
        if (Result<void> added = queue->add(game_name, url, [ended](const Result<void>& result) { ended->set_value(result); }, purpose);
            !added)
          return added.error();
        // Holds this task until the queue reports the end of the job.
        return null_or_error(outcome.get());
      });
    }};
  };
  commands_.emplace("update_game", queued(games::JobPurpose::kUpdate));
  commands_.emplace("repair_game", queued(games::JobPurpose::kRepair));

  commands_.emplace("verify_game_files", Command{{"gameName"}, [this, folders](Texts& texts, const json&) -> Start {
    return Task([verify = operations_.verify_game_files, state = updates_, &events = static_cast<EventSink&>(shell_), folders,
                 game_name = std::move(texts[0])]() -> Result<json> {
      // cancel_verify looks up the same job_key, so both commands must keep deriving it the same
      // way.
      const std::string key = games::job_key(game_name);
      auto stop = std::make_shared<games::CancelSignal>();
      {
        std::lock_guard lock(state->mutex);
        // emplace leaves an existing entry alone: a second request for the same key fails, and the
        // running one keeps its signal.
        if (!state->verifying.emplace(key, stop).second)
          return make_error("Une vérification de " + game_name + " est déjà en cours.");
      }
      const auto progress = [&events, &game_name](std::uint64_t done, std::uint64_t total) {
        events.emit("verify-progress", json{{"gameName", game_name}, {"done", done}, {"total", total}});
      };
      // Runs without the mutex; otherwise cancel_verify would wait for the very work it wants to
      // stop.
      Result<games::VerifyReport> report = verify(game_name, folders(), stop.get(), progress);
      {
        // Removed before the result is looked at, so a failed or cancelled run also frees the key
        // for the next request.
        std::lock_guard lock(state->mutex);
        state->verifying.erase(key);
      }
      if (!report) return report.error();
      return json{{"checked", report->checked}, {"missing", report->missing}, {"damaged", report->damaged}};
    });
  }});

  commands_.emplace("cancel_verify", Command{{"gameName"}, [this](Texts& texts, const json&) -> Start {
    // Held until after cancel(), so the task cannot erase the entry in between. True means the
    // signal was set, not that the verification has ended.
    std::lock_guard lock(updates_->mutex);
    const auto running = updates_->verifying.find(games::job_key(texts[0]));
    if (running == updates_->verifying.end()) return Result<json>(json(false));
    running->second->cancel();
    return Result<json>(json(true));
  }});
}

}  // namespace vh::bridge
