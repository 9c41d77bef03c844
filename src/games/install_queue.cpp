// The download queue: one line of install jobs, a few running at once, kept across restarts.
#include "games/install_queue.hpp"

#include <algorithm>
#include <atomic>
#include <fstream>
#include <system_error>
#include <thread>

#include "games/install.hpp"
#include "platform/files.hpp"
#include "util/log.hpp"

namespace vh::games {

namespace fs = std::filesystem;
using nlohmann::json;

std::string_view state_name(JobState state) {
  switch (state) {
    case JobState::kWaiting: return "waiting";
    case JobState::kDownloading: return "downloading";
    case JobState::kExtracting: return "extracting";
    case JobState::kInstalling: return "installing";
    case JobState::kPaused: return "paused";
  }
  return "waiting";
}

struct InstallQueue::Entry {
  std::string title;
  std::string url;
  std::string key;
  JobPurpose purpose = JobPurpose::kInstall;
  JobState state = JobState::kWaiting;
  /** Restored after a restart while it was still waiting: it waits for the user's word. */
  bool held = false;
  /** It ran before: what it left on disk (a part, a mark) is its own, to continue or to take back. */
  bool continuing = false;
  /** While a run of it goes on (a download, or only the taking back of a paused job). */
  std::shared_ptr<InstallJob> job;
  std::atomic<std::uint64_t> progress{0};
  std::atomic<std::uint64_t> total{0};
  std::vector<Ending> endings;
  /** What the page was last told of its state and place. */
  std::string announced;
};

// Passes every event on and keeps the numbers of the job's own download, for the list.
class InstallQueue::TitledEvents final : public EventSink {
 public:
  TitledEvents(EventSink& next, Entry& entry) : next_(next), entry_(entry) {}
  void emit(std::string_view name, const json& payload) override {
    if (name == "download-progress" && payload.is_object()) {
      if (const auto it = payload.find("progress"); it != payload.end() && it->is_number_unsigned())
        entry_.progress.store(it->get<std::uint64_t>(), std::memory_order_relaxed);
      if (const auto it = payload.find("total"); it != payload.end() && it->is_number_unsigned())
        entry_.total.store(it->get<std::uint64_t>(), std::memory_order_relaxed);
    }
    next_.emit(name, payload);
  }

 private:
  EventSink& next_;
  Entry& entry_;
};

namespace {

bool runs(JobState state) {
  return state == JobState::kDownloading || state == JobState::kExtracting || state == JobState::kInstalling;
}

constexpr auto kStopWait = std::chrono::seconds(60);

}  // namespace

InstallQueue::InstallQueue(platform::Folders folders, EventSink& events, fs::path store, Runner runner)
    : folders_(std::move(folders)), events_(events), store_(std::move(store)), runner_(std::move(runner)) {
  load();
}

InstallQueue::~InstallQueue() {
  std::unique_lock lock(mutex_);
  closing_ = true;  // a job paused now frees its place for no one
  for (const auto& entry : entries_)
    if (entry->job) entry->job->stop(StopReason::kPause);
  idle_.wait_for(lock, kStopWait, [this] { return threads_ == 0; });
}

std::shared_ptr<InstallQueue::Entry> InstallQueue::find(std::string_view title) const {
  const std::string key = job_key(title);
  for (const auto& entry : entries_)
    if (entry->key == key) return entry;
  return nullptr;
}

Result<void> InstallQueue::add(std::string_view title, std::string_view url, Ending ending, JobPurpose purpose) {
  if (Result<void> allowed = check_install_request(title, url); !allowed) return allowed;
  std::lock_guard lock(mutex_);
  if (find(title)) return make_error(title_busy_message(title, Work::kInstall));
  auto entry = std::make_shared<Entry>();
  entry->title = std::string(title);
  entry->url = std::string(url);
  entry->purpose = purpose;
  entry->key = job_key(title);
  if (ending) entry->endings.push_back(std::move(ending));
  entries_.push_back(entry);
  line_changed();
  return success();
}

bool InstallQueue::pause(std::string_view title) {
  std::lock_guard lock(mutex_);
  const auto entry = find(title);
  if (!entry || entry->state != JobState::kDownloading || !entry->job) return false;
  return entry->job->stop(StopReason::kPause);
}

bool InstallQueue::resume(std::string_view title) {
  std::lock_guard lock(mutex_);
  const auto entry = find(title);
  if (!entry || entry->state != JobState::kPaused || entry->job) return false;
  entry->state = JobState::kWaiting;
  entry->held = false;
  // At the end of the line, behind those that waited already.
  take_out(entry);
  entries_.push_back(entry);
  line_changed();
  return true;
}

bool InstallQueue::cancel(std::string_view title) {
  std::unique_lock lock(mutex_);
  const auto entry = find(title);
  if (!entry) return false;
  if (entry->job) return entry->job->stop(StopReason::kCancel);
  if (entry->continuing) {
    // Its part and its mark are on disk: a run that stops at once takes them back by the same table.
    start(entry);
    entry->job->stop(StopReason::kCancel);
    return true;
  }
  // Nothing of it is on disk yet.
  const Result<void> cancelled = make_error(std::string(kInstallCancelled));
  take_out(entry);
  announce_ending(*entry, "cancelled", cancelled);
  line_changed();
  std::vector<Ending> endings = std::move(entry->endings);
  lock.unlock();
  for (const Ending& ending : endings) ending(cancelled);
  return true;
}

bool InstallQueue::move_to_front(std::string_view title) {
  std::lock_guard lock(mutex_);
  const auto entry = find(title);
  if (!entry || entry->state != JobState::kWaiting || entry->job) return false;
  take_out(entry);
  entries_.insert(entries_.begin(), entry);
  line_changed();
  return true;
}

int InstallQueue::limit() const {
  std::lock_guard lock(mutex_);
  return limit_;
}

Result<int> InstallQueue::set_limit(long long limit) {
  if (limit < 1 || limit > 3) return make_error(std::string(kLimitRefused));
  std::lock_guard lock(mutex_);
  limit_ = static_cast<int>(limit);
  line_changed();
  return limit_;
}

json InstallQueue::list() const {
  std::lock_guard lock(mutex_);
  json jobs = json::array();
  for (const JobState wanted : {JobState::kDownloading, JobState::kWaiting, JobState::kPaused}) {
    for (const auto& entry : entries_) {
      const bool matches = wanted == JobState::kDownloading ? runs(entry->state) : entry->state == wanted;
      if (matches) jobs.push_back(describe(*entry));
    }
  }
  return jobs;
}

bool InstallQueue::wait_until_idle(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  return idle_.wait_for(lock, timeout, [this] { return threads_ == 0; });
}

void InstallQueue::line_changed() {
  pump();
  save();
  announce_changes();
}

void InstallQueue::take_out(const std::shared_ptr<Entry>& entry) {
  entries_.erase(std::find(entries_.begin(), entries_.end(), entry));
}

void InstallQueue::announce_ending(const Entry& entry, std::string_view state, const Result<void>& result) {
  json ended = describe(entry);
  ended["state"] = state;
  if (!result) ended["error"] = result.message();
  // Before the command's answer, which waits for the events sent before it.
  events_.emit("install-job", ended);
}

void InstallQueue::pump() {
  if (closing_) return;
  int running = 0;
  for (const auto& entry : entries_)
    if (runs(entry->state)) ++running;
  for (const auto& entry : entries_) {
    if (running >= limit_) break;
    if (entry->state != JobState::kWaiting || entry->job) continue;
    entry->state = JobState::kDownloading;
    start(entry);
    ++running;
  }
}

void InstallQueue::start(const std::shared_ptr<Entry>& entry) {
  // Told before the job's first event can be.
  announce_changes();
  entry->job = std::make_shared<InstallJob>(entry->title, entry->url, folders_, entry->purpose);
  entry->job->set_continuing(entry->continuing);
  entry->job->set_phase_listener([this, entry](JobPhase phase) { on_phase(entry, phase); });
  ++threads_;
  try {
    std::thread([this, entry] { run(entry); }).detach();
  } catch (const std::system_error& error) {
    --threads_;
    entry->job.reset();
    entry->state = JobState::kPaused;
    log::line(std::string("install job not started: ") + error.what());
  }
}

void InstallQueue::run(const std::shared_ptr<Entry>& entry) {
  TitledEvents events(events_, *entry);
  JobResult ran;
  try {
    ran = runner_(*entry->job, events);
  } catch (const std::exception& error) {
    ran = {JobEnding::kFailedBeforeBody, make_error(error.what())};
  }
  std::vector<Ending> endings;
  {
    std::lock_guard lock(mutex_);
    entry->job.reset();
    if (ran.ending == JobEnding::kPaused) {
      entry->state = JobState::kPaused;
      entry->continuing = true;
    } else {
      take_out(entry);
      announce_ending(*entry,
                      ran.ending == JobEnding::kDone        ? "done"
                      : ran.ending == JobEnding::kCancelled ? "cancelled"
                                                            : "failed",
                      ran.result);
      endings = std::move(entry->endings);
    }
    line_changed();
  }
  // Outside the lock (an ending may call back), yet before the thread counts as gone: whoever waits for the queue
  // to be idle, the destructor included, also waits for the endings to be told.
  for (const Ending& ending : endings) ending(ran.result);
  std::lock_guard lock(mutex_);
  --threads_;
  idle_.notify_all();
}

void InstallQueue::on_phase(const std::shared_ptr<Entry>& entry, JobPhase phase) {
  std::lock_guard lock(mutex_);
  // A run that only takes a paused job back is not shown as running.
  if (!runs(entry->state)) return;
  switch (phase) {
    case JobPhase::kDownloading: entry->state = JobState::kDownloading; break;
    case JobPhase::kExtracting: entry->state = JobState::kExtracting; break;
    case JobPhase::kInstalling: entry->state = JobState::kInstalling; break;
  }
  announce_changes();
}

int InstallQueue::place_of(const Entry& entry) const {
  if (entry.state != JobState::kWaiting) return 0;
  int place = 0;
  for (const auto& other : entries_) {
    if (other->state == JobState::kWaiting) ++place;
    if (other.get() == &entry) return place;
  }
  return 0;
}

json InstallQueue::describe(const Entry& entry) const {
  return {{"gameName", entry.title},
          {"kind", purpose_name(entry.purpose)},
          {"state", state_name(entry.state)},
          {"place", place_of(entry)},
          {"progress", entry.progress.load(std::memory_order_relaxed)},
          {"total", entry.total.load(std::memory_order_relaxed)},
          {"held", entry.held}};
}

void InstallQueue::announce_changes() {
  for (const auto& entry : entries_) {
    const std::string now = std::string(state_name(entry->state)) + "/" + std::to_string(place_of(*entry)) + "/" +
                            (entry->held ? "held" : "");
    if (now == entry->announced) continue;
    entry->announced = now;
    events_.emit("install-job", describe(*entry));
  }
}

void InstallQueue::save() const {
  if (store_.empty()) return;
  json jobs = json::array();
  for (const auto& entry : entries_) {
    const char* state = entry->state == JobState::kPaused ? (entry->held ? "waiting" : "paused")
                        : entry->state == JobState::kWaiting ? (entry->continuing ? "paused" : "waiting")
                                                             : "running";
    jobs.push_back({{"gameName", entry->title},
                    {"downloadUrl", entry->url},
                    {"kind", purpose_name(entry->purpose)},
                    {"state", state}});
  }
  const json content = {{"limit", limit_}, {"jobs", jobs}};
  std::error_code error;
  fs::create_directories(store_.parent_path(), error);
  fs::path scratch = store_;
  scratch += ".new";
  if (Result<void> written = platform::write_file_whole(store_, scratch, content.dump(2)); !written)
    log::line("install jobs not kept: " + written.message());
}

void InstallQueue::load() {
  if (store_.empty()) return;
  std::ifstream file(store_, std::ios::binary);
  if (!file) return;
  const json content = json::parse(file, nullptr, false);
  if (!content.is_object()) return;
  if (const auto limit = content.find("limit"); limit != content.end() && limit->is_number_integer()) {
    limit_ = std::clamp(limit->get<int>(), 1, 3);
  }
  const auto jobs = content.find("jobs");
  if (jobs == content.end() || !jobs->is_array()) return;
  for (const json& job : *jobs) {
    if (!job.is_object()) continue;
    const std::string title = job.value("gameName", "");
    const std::string url = job.value("downloadUrl", "");
    const std::string state = job.value("state", "");
    if (!check_install_request(title, url) || find(title)) continue;
    auto entry = std::make_shared<Entry>();
    entry->title = title;
    entry->url = url;
    entry->key = job_key(title);
    entry->purpose = purpose_of(job.value("kind", ""));
    // Nothing starts by itself after a restart: a job that ran, or was paused, comes back paused; one that was
    // waiting comes back held.
    entry->state = JobState::kPaused;
    entry->held = state == "waiting";
    entry->continuing = !entry->held;
    const ResumePoint point = InstallJob(title, url, folders_).resume_point();
    entry->progress = point.offset;
    entry->total = point.total;
    entries_.push_back(entry);
  }
}

}  // namespace vh::games
