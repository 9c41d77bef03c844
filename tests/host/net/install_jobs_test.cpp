// Install jobs: what each ending leaves on disk, the download queue's line and limit, pausing and taking up a job
// again from what a closed launcher left.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "games/install.hpp"
#include "games/install_queue.hpp"
#include "games/job_endings.hpp"
#include "games/work_marks.hpp"
#include "scenario_server.hpp"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;
using vh::games::Fate;
using vh::games::InstallJob;
using vh::games::InstallQueue;
using vh::games::JobEnding;
using vh::games::JobResult;
using vh::games::StopReason;

namespace {

class RecordingSink final : public vh::EventSink {
 public:
  void emit(std::string_view name, const json& payload) override {
    std::lock_guard lock(mutex_);
    events_.emplace_back(std::string(name), payload);
    changed_.notify_all();
  }
  /** "state place" of every install-job event of `title`, in order. */
  std::vector<std::string> states_of(const std::string& title) const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> states;
    for (const auto& [name, payload] : events_)
      if (name == "install-job" && payload["gameName"] == title)
        states.push_back(payload["state"].get<std::string>() + " " + std::to_string(payload["place"].get<int>()));
    return states;
  }
  /** Waits (bounded) for an install-job event of `title` in `state`. */
  bool wait_for(const std::string& title, const std::string& state, std::chrono::seconds limit = 60s) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] {
      for (const auto& [name, payload] : events_)
        if (name == "install-job" && payload["gameName"] == title && payload["state"] == state) return true;
      return false;
    });
  }
  std::uint64_t last_progress(const std::string& title) const {
    std::lock_guard lock(mutex_);
    std::uint64_t last = 0;
    for (const auto& [name, payload] : events_)
      if (name == "download-progress" && payload["gameName"] == title) last = payload["progress"].get<std::uint64_t>();
    return last;
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::pair<std::string, json>> events_;
};

class Jobs : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = vh::test::make_temp_folder();
    folders_.temp = root_ / "temp";
    folders_.game_library = root_ / "games";
    fs::create_directories(folders_.temp);
    fs::create_directories(folders_.game_library);
    store_ = root_ / "data" / "install-jobs.json";
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }
  fs::path game_folder(const std::string& title) const { return folders_.game_library / title; }

  fs::path root_;
  vh::platform::Folders folders_;
  fs::path store_;
};

// Each ending on the same fixture: a partial archive and its record in a game folder the job made, two files the
// job unpacked, and the job's mark. What stays is exactly the ending's row.
TEST_F(Jobs, EachEndingLeavesExactlyWhatItsRowOfTheTableSays) {
  struct Row {
    JobEnding ending;
    bool download, unpacked, folder, mark;
  };
  //                             download unpacked folder mark
  const std::vector<Row> table = {
      {JobEnding::kDone, false, true, true, false},
      {JobEnding::kFailedBeforeBody, true, false, true, false},
      {JobEnding::kFailedDownloading, true, false, true, false},
      {JobEnding::kFailedUnpacking, true, false, true, false},
      {JobEnding::kNoRoom, false, false, false, false},
      {JobEnding::kCancelled, false, false, false, false},
      {JobEnding::kPaused, true, false, true, true},
      {JobEnding::kKilled, true, true, true, true},
      // An update stopped between its renames: half old, half new, so the mark stays with all the rest.
      {JobEnding::kFailedApplying, true, true, true, true},
  };
  ASSERT_EQ(table.size(), vh::games::kAllJobEndings.size());
  for (const Row& row : table) {
    SCOPED_TRACE(std::string(vh::games::ending_name(row.ending)));
    TearDown();
    SetUp();
    InstallJob job("Space Game", "https://cdn.test/space/game.zip", folders_);
    const vh::Result<bool> claimed = job.claim();
    ASSERT_TRUE(claimed && *claimed);
    EXPECT_EQ(vh::games::unfinished_work("Space Game", folders_), vh::games::Work::kInstall);
    const fs::path folder = game_folder("Space Game");
    fs::create_directories(folder / "Game");
    std::ofstream(job.target(), std::ios::binary) << "PK part";
    job.keep_resume_point({7, "\"v0\"", 1000});
    std::ofstream(folder / "Game" / "game.exe") << "MZ";
    job.written().unpacked() = {folder / "Game", folder / "Game" / "game.exe"};

    ASSERT_TRUE(job.settle(row.ending));

    EXPECT_EQ(fs::exists(job.target()), row.download);
    EXPECT_EQ(fs::exists(vh::games::resume_record_path(job.target())), row.download);
    EXPECT_EQ(fs::exists(folder / "Game" / "game.exe"), row.unpacked);
    EXPECT_EQ(fs::exists(folder), row.folder);
    EXPECT_EQ(vh::games::unfinished_work("Space Game", folders_) == vh::games::Work::kInstall, row.mark);
    // The claim goes with every ending: another job of the title may begin.
    InstallJob next("Space Game", "https://cdn.test/space/game.zip", folders_);
    const vh::Result<bool> again = next.claim();
    EXPECT_TRUE(again && *again);
  }
}

// A runner that holds each job until the test lets it end, or until it is asked to stop.
class HeldRunner {
 public:
  InstallQueue::Runner runner() {
    return [this](InstallJob& job, vh::EventSink&) -> JobResult {
      std::unique_lock lock(mutex_);
      started_.push_back(job.title());
      changed_.notify_all();
      // In short steps: a stop request gives the job's own signal, not this one.
      const auto ends = [&] { return released_.count(job.title()) > 0 || job.stop_signal().cancelled(); };
      for (int step = 0; step < 600 && !ends(); ++step) changed_.wait_for(lock, 50ms, ends);
      released_.erase(job.title());
      if (job.stop_reason() == StopReason::kPause) return {JobEnding::kPaused, vh::make_error("Installation en pause.")};
      if (job.stop_reason() == StopReason::kCancel) return {JobEnding::kCancelled, vh::make_error("Installation annulée.")};
      return {};
    };
  }
  void release(const std::string& title) {
    std::lock_guard lock(mutex_);
    released_.insert(title);
    changed_.notify_all();
  }
  bool wait_started(std::size_t count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, 30s, [&] { return started_.size() >= count; });
  }
  std::vector<std::string> started() {
    std::lock_guard lock(mutex_);
    return started_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> started_;
  std::set<std::string> released_;
};

std::vector<std::string> summary(const json& jobs) {
  std::vector<std::string> lines;
  for (const json& job : jobs)
    lines.push_back(job["gameName"].get<std::string>() + " " + job["state"].get<std::string>() + " " +
                    std::to_string(job["place"].get<int>()) + (job["held"].get<bool>() ? " held" : ""));
  return lines;
}

// Three installs, one at a time: the others wait in line and never reach the runner before their turn; a title
// moved to the front goes next; a waiting title taken back leaves the line without ever running.
TEST_F(Jobs, ThreeInstallsWithALimitOfOneRunOneAfterAnother) {
  RecordingSink events;
  HeldRunner held;
  InstallQueue queue(folders_, events, store_, held.runner());
  std::map<std::string, std::string> endings;
  std::mutex endings_mutex;
  const auto add = [&](const std::string& title) {
    return queue.add(title, "https://cdn.test/" + title + ".zip", [&, title](const vh::Result<void>& result) {
      std::lock_guard lock(endings_mutex);
      endings[title] = result ? "done" : result.message();
    });
  };
  ASSERT_TRUE(add("Alpha"));
  ASSERT_TRUE(add("Beta"));
  ASSERT_TRUE(add("Gamma"));
  EXPECT_EQ(add("Alpha").message(), "Une installation de Alpha est déjà en cours.");
  ASSERT_TRUE(held.wait_started(1));
  EXPECT_EQ(summary(queue.list()), (std::vector<std::string>{"Alpha downloading 0", "Beta waiting 1", "Gamma waiting 2"}));

  EXPECT_TRUE(queue.move_to_front("Gamma"));
  EXPECT_FALSE(queue.move_to_front("Alpha")) << "only a waiting job moves";
  EXPECT_EQ(summary(queue.list()), (std::vector<std::string>{"Alpha downloading 0", "Gamma waiting 1", "Beta waiting 2"}));

  held.release("Alpha");
  ASSERT_TRUE(held.wait_started(2));
  EXPECT_TRUE(queue.cancel("Beta"));
  held.release("Gamma");
  ASSERT_TRUE(queue.wait_until_idle(30s));

  EXPECT_EQ(held.started(), (std::vector<std::string>{"Alpha", "Gamma"}));
  EXPECT_EQ(endings, (std::map<std::string, std::string>{
                         {"Alpha", "done"}, {"Beta", "Installation annulée."}, {"Gamma", "done"}}));
  EXPECT_EQ(events.states_of("Beta"), (std::vector<std::string>{"waiting 1", "waiting 2", "waiting 1", "cancelled 0"}));
  EXPECT_EQ(events.states_of("Gamma"),
            (std::vector<std::string>{"waiting 2", "waiting 1", "downloading 0", "done 0"}));
  EXPECT_TRUE(queue.list().empty());
}

// The limit is the page's to set, from 1 to 3; a higher one starts waiting jobs at once, and it is kept.
TEST_F(Jobs, TheLimitGoesFromOneToThreeStartsWaitingJobsAndIsKept) {
  RecordingSink events;
  HeldRunner held;
  {
    InstallQueue queue(folders_, events, store_, held.runner());
    EXPECT_EQ(queue.limit(), 1);
    for (const long long refused : {0LL, 4LL, -1LL}) EXPECT_EQ(queue.set_limit(refused).message(), vh::games::kLimitRefused);
    ASSERT_TRUE(queue.add("Alpha", "https://cdn.test/a.zip", {}));
    ASSERT_TRUE(queue.add("Beta", "https://cdn.test/b.zip", {}));
    ASSERT_TRUE(held.wait_started(1));
    ASSERT_TRUE(queue.set_limit(2));
    ASSERT_TRUE(held.wait_started(2));
    held.release("Alpha");
    held.release("Beta");
    ASSERT_TRUE(queue.wait_until_idle(30s));
  }
  InstallQueue again(folders_, events, store_, held.runner());
  EXPECT_EQ(again.limit(), 2);
}

// A pause frees the place for the next in line. Closing the launcher pauses what runs; at the next start every job
// comes back paused (the one that was still waiting "held"), and nothing runs before the user says so.
TEST_F(Jobs, PausedAndWaitingJobsComeBackAfterARestartAndWaitForTheUsersWord) {
  RecordingSink events;
  HeldRunner held;
  {
    InstallQueue queue(folders_, events, store_, held.runner());
    for (const std::string title : {"Alpha", "Beta", "Gamma"})
      ASSERT_TRUE(queue.add(title, "https://cdn.test/" + title + ".zip", {}));
    ASSERT_TRUE(held.wait_started(1));
    EXPECT_FALSE(queue.pause("Beta")) << "only a downloading job pauses";
    EXPECT_TRUE(queue.pause("Alpha"));
    ASSERT_TRUE(held.wait_started(2));
    EXPECT_EQ(summary(queue.list()), (std::vector<std::string>{"Beta downloading 0", "Gamma waiting 1", "Alpha paused 0"}));
  }  // the launcher closes while Beta downloads
  HeldRunner later;
  InstallQueue queue(folders_, events, store_, later.runner());
  EXPECT_EQ(summary(queue.list()),
            (std::vector<std::string>{"Alpha paused 0", "Beta paused 0", "Gamma paused 0 held"}));
  std::this_thread::sleep_for(200ms);
  EXPECT_TRUE(later.started().empty());
  EXPECT_TRUE(queue.resume("Gamma"));
  EXPECT_FALSE(queue.resume("Gamma"));
  ASSERT_TRUE(later.wait_started(1));
  EXPECT_TRUE(queue.resume("Alpha"));
  EXPECT_EQ(summary(queue.list()), (std::vector<std::string>{"Gamma downloading 0", "Alpha waiting 1", "Beta paused 0"}));
  later.release("Gamma");
  ASSERT_TRUE(later.wait_started(2));
  later.release("Alpha");
  EXPECT_TRUE(queue.cancel("Beta"));
  ASSERT_TRUE(events.wait_for("Beta", "cancelled"));
  ASSERT_TRUE(queue.wait_until_idle(30s));
  EXPECT_TRUE(queue.list().empty());
}

// For real, against the scenario server: a download paused half-way keeps its part, its record and its mark; a new
// queue made from what is on disk (as at the next start) takes it up with a request for the rest, and the game
// ends as exactly the archive's files.
TEST_F(Jobs, APausedDownloadIsTakenUpAfterARestartWithARequestForTheRest) {
  vh::test::ScenarioServer& server = vh::test::ScenarioServer::instance();
  const std::size_t log_start = server.log().size();
  vh::games::InstallOptions options;
  options.retry_delays = {};
  options.stream_tail = 0;
  const auto runner = [&options](InstallJob& job, vh::EventSink& sink) { return vh::games::run_install_job(job, sink, options); };
  const std::string id = "pause-" + root_.filename().string();
  const std::string url = server.url("/file/0/id=" + id + ",content=zip,ranges=etag,rate=1024/game.zip");
  const fs::path archive = game_folder("Space Game") / "game.zip";
  RecordingSink events;
  {
    InstallQueue queue(folders_, events, store_, runner);
    ASSERT_TRUE(queue.add("Space Game", url, {}));
    for (int i = 0; i < 3000 && events.last_progress("Space Game") < 400000; ++i) std::this_thread::sleep_for(10ms);
    ASSERT_TRUE(queue.pause("Space Game"));
    ASSERT_TRUE(events.wait_for("Space Game", "paused"));
    ASSERT_TRUE(queue.wait_until_idle(30s));
  }
  ASSERT_TRUE(fs::is_regular_file(archive));
  const std::uint64_t part = fs::file_size(archive);
  EXPECT_GT(part, 0u);
  EXPECT_TRUE(fs::exists(vh::games::resume_record_path(archive)));
  EXPECT_EQ(vh::games::unfinished_work("Space Game", folders_), vh::games::Work::kInstall);
  EXPECT_FALSE(fs::exists(game_folder("Space Game") / "Game")) << "what was unpacked goes with a pause";

  RecordingSink later;
  InstallQueue queue(folders_, later, store_, runner);
  const json jobs = queue.list();
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(jobs[0]["state"], "paused");
  EXPECT_EQ(jobs[0]["progress"], part);
  ASSERT_TRUE(queue.resume("Space Game"));
  ASSERT_TRUE(later.wait_for("Space Game", "done"));
  ASSERT_TRUE(queue.wait_until_idle(30s));

  std::vector<std::string> ranges;
  const std::vector<std::string> log = server.log();
  for (std::size_t i = log_start; i < log.size(); ++i)
    if (log[i].rfind("RANGE ", 0) == 0) ranges.push_back(log[i]);
  EXPECT_EQ(ranges, std::vector<std::string>{"RANGE bytes=" + std::to_string(part) + "- IF \"v0\""});
  std::set<std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(game_folder("Space Game")))
    if (entry.is_regular_file()) files.insert(entry.path().lexically_relative(game_folder("Space Game")).generic_string());
  EXPECT_EQ(files.size(), 25u);
  EXPECT_TRUE(files.count("Game/bin/game.exe"));
  EXPECT_EQ(vh::games::unfinished_work("Space Game", folders_), vh::games::Work::kNone);
  EXPECT_TRUE(queue.list().empty());
}

}  // namespace
