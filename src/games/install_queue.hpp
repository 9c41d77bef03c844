// The download queue: every install is a job in one line; a few run at once (the limit, 1 to 3, kept across
// restarts), the others wait their turn; a job can be paused and taken up later, also after the launcher closed.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "games/install_job.hpp"
#include "platform/folders.hpp"
#include "util/event_sink.hpp"
#include "util/result.hpp"

namespace vh::games {

enum class JobState { kWaiting, kDownloading, kExtracting, kInstalling, kPaused };

/** "waiting", "downloading", "extracting", "installing", "paused": the names the page is told. */
std::string_view state_name(JobState state);

/** The text a limit outside 1 to 3 is refused with. */
inline constexpr std::string_view kLimitRefused = "La limite de téléchargements simultanés va de 1 à 3.";

class InstallQueue {
 public:
  /** Runs one job to its end on the calling thread (run_install_job in the launcher). */
  using Runner = std::function<JobResult(InstallJob& job, EventSink& events)>;
  /** Told once how a job ended (done, failed, cancelled); never for a pause. */
  using Ending = std::function<void(const Result<void>& result)>;

  /**
   * `store`: the file the line and the limit are kept in across restarts ("" keeps nothing). Jobs found there come
   * back paused: "held" when they were still waiting, so nothing downloads before the user says so.
   */
  InstallQueue(platform::Folders folders, EventSink& events, std::filesystem::path store, Runner runner);
  /** Pauses the running jobs and waits for their threads. */
  ~InstallQueue();
  InstallQueue(const InstallQueue&) = delete;
  InstallQueue& operator=(const InstallQueue&) = delete;

  /**
   * Puts an install (or an update or repair: `purpose`) in line; it starts at once when a place is free. Refused (with the text the page shows) for
   * an address that is not https, a title that cannot name a folder, and a title that already has a job.
   */
  Result<void> add(std::string_view title, std::string_view url, Ending ending,
                   JobPurpose purpose = JobPurpose::kInstall);
  /** Pauses a downloading job: the transfer stops, the part on disk stays for `resume`. */
  bool pause(std::string_view title);
  /** Puts a paused job back in line. */
  bool resume(std::string_view title);
  /** Takes a job back (waiting, running but not yet installing, or paused) with what it wrote. */
  bool cancel(std::string_view title);
  /** Moves a waiting job to the front of the line. */
  bool move_to_front(std::string_view title);

  int limit() const;
  /** Sets how many downloads run at once (1 to 3); a higher limit starts waiting jobs at once. */
  Result<int> set_limit(long long limit);

  /** The jobs, running first, then waiting in their order, then paused: what `list_install_jobs` answers. */
  nlohmann::json list() const;

  /** Waits up to `timeout` until no job runs; true when none does (tests). */
  bool wait_until_idle(std::chrono::milliseconds timeout);

 private:
  struct Entry;
  class TitledEvents;

  std::shared_ptr<Entry> find(std::string_view title) const;  // with the lock held
  void line_changed();                                        // with the lock held: pump, save, announce
  void take_out(const std::shared_ptr<Entry>& entry);         // with the lock held
  void announce_ending(const Entry& entry, std::string_view state, const Result<void>& result);  // lock held
  void pump();                                                // with the lock held
  void start(const std::shared_ptr<Entry>& entry);            // with the lock held
  void run(const std::shared_ptr<Entry>& entry);              // on the job's thread
  void on_phase(const std::shared_ptr<Entry>& entry, JobPhase phase);
  void announce_changes();                                    // with the lock held
  nlohmann::json describe(const Entry& entry) const;          // with the lock held
  int place_of(const Entry& entry) const;                     // with the lock held
  void save() const;                                          // with the lock held
  void load();

  const platform::Folders folders_;
  EventSink& events_;
  const std::filesystem::path store_;
  const Runner runner_;

  mutable std::mutex mutex_;
  std::condition_variable idle_;
  std::vector<std::shared_ptr<Entry>> entries_;  // in line order
  int limit_ = 1;
  int threads_ = 0;
  bool closing_ = false;
};

}  // namespace vh::games
