// Running an install job: download, then unpack or run; its ending decides what stays.
#include "games/install.hpp"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <unordered_set>

#include <nlohmann/json.hpp>

#include "archive/zip_extract.hpp"
#include "archive/zip_reader.hpp"
#include "games/arriving_archive.hpp"
#include "games/discovery.hpp"
#include "games/download.hpp"
#include "games/game_update.hpp"
#include "games/install_steps.hpp"
#include "games/text.hpp"
#include "net/https_get.hpp"
#include "platform/files.hpp"
#include "platform/process.hpp"
#include "platform/thread.hpp"
#include "util/log.hpp"

namespace vh::games {

namespace {

namespace fs = std::filesystem;

// An installer that hands over to a child process and exits may still have its file held open for a
// moment; the pause lets that pass before the file is deleted.
constexpr auto kPauseAfterInstaller = std::chrono::milliseconds(500);

// Passes the download's progress on, and stops at the fault hook after every write.
class StepWatcher final : public DownloadWatcher {
 public:
  StepWatcher(DownloadWatcher* next, const InstallOptions& options) : next_(next), options_(options) {}
  void body_begins(std::uint64_t offset, std::uint64_t total, const std::string& validator) override {
    if (next_) next_->body_begins(offset, total, validator);
  }
  void written(std::uint64_t on_disk) override {
    if (next_) next_->written(on_disk);
    options_.fault_hook(InstallStep::kDownload, ++writes_);
  }

 private:
  DownloadWatcher* next_;
  const InstallOptions& options_;
  std::uint64_t writes_ = 0;
};

std::string path_key(const fs::path& path, const fs::path& folder) {
  std::string key = utf8_of(path.lexically_relative(folder).lexically_normal());
  for (char& c : key) {
    if (c == '\\') c = '/';
  }
  while (!key.empty() && key.back() == '/') key.pop_back();
#ifdef _WIN32
  key = fold_ascii(key);  // one file whatever the case of its name
#endif
  return key;
}

// Takes out of the game folder whatever the archive does not hold: what an interrupted install or uninstall left.
Result<void> keep_only_archive(const fs::path& game_folder, const std::vector<fs::path>& of_archive) {
  std::unordered_set<std::string> kept;
  for (const fs::path& path : of_archive) kept.insert(path_key(path, game_folder));
  std::vector<fs::path> extra;
  std::error_code error;
  for (auto it = fs::recursive_directory_iterator(game_folder, error); !error && it != fs::recursive_directory_iterator();
       it.increment(error)) {
    if (kept.count(path_key(it->path(), game_folder))) continue;
    extra.push_back(it->path());
    it.disable_recursion_pending();
  }
  if (error) return make_error("cannot list " + utf8_of(game_folder) + ": " + error.message());
  for (const fs::path& path : extra) {
    fs::remove_all(path, error);
    if (error) return make_error("cannot delete " + utf8_of(path) + ": " + error.message());
  }
  return success();
}

// The game's files and folders on the disk, not only in the system's cache.
Result<void> flush_game(const fs::path& game_folder) {
  std::error_code error;
  for (auto it = fs::recursive_directory_iterator(game_folder, error); !error && it != fs::recursive_directory_iterator();
       it.increment(error)) {
    const fs::file_status status = it->symlink_status(error);
    if (error) break;
    Result<void> flushed = success();
    if (fs::is_regular_file(status)) flushed = platform::flush_file(it->path());
    else if (fs::is_directory(status)) flushed = platform::flush_folder(it->path());
    if (!flushed) return flushed;
  }
  if (error) return make_error("cannot list " + utf8_of(game_folder) + ": " + error.message());
  if (Result<void> flushed = platform::flush_folder(game_folder); !flushed) return flushed;
  return platform::flush_folder(game_folder.parent_path());
}

// Unpacks the archive, whole on disk.
JobResult unpack_whole_archive(InstallJob& job, const InstallOptions& options) {
  bool no_space = false;
  const archive::ExtractOptions extract = extract_options(job, options, no_space);
  const Result<void> extracted = archive::extract_zip(job.target(), job.game_folder(), extract);
  return unpacking_ended(extracted, no_space, job);
}

// The ordinary way: the archive is whole on disk before anything is unpacked.
JobResult unpack_archive(InstallJob& job, EventSink& events, const InstallOptions& options) {
  events.emit("install-status", "Extracting...");
  job.enter(JobPhase::kExtracting);
  return unpack_whole_archive(job, options);
}

// Downloads the archive and, once the download's head shows a named file large enough, asks beside it for the
// archive's end; once that is in, each entry is unpacked as its bytes are on disk. The result and the events are
// those of downloading first and unpacking after, which is also what happens when the end is not asked for, does
// not come (no ranges) or comes too late; an archive that changes under way is unpacked again the ordinary way
// once it is whole.
JobResult stream_archive(InstallJob& job, EventSink& events, const InstallOptions& options, DownloadSettings settings) {
  const CancelSignal& stop = job.stop_signal();
  ArrivingArchive arriving(job.target(), stop);
  CancelSignal unpacking_failed;
  bool no_space = false;
  Result<void> extracted = success();
  archive::ExtractOptions extract = extract_options(job, options, no_space);
  // Inflating can keep the processors busy for the whole download: the window's frames come first.
  extract.worker_start = platform::lower_current_thread_priority;
  std::thread unpacker([&] {
    platform::lower_current_thread_priority();
    // The end is asked for once the download's head is in, not while both connections are being made: under
    // wine, installs that made both TLS handshakes at once failed now and then in its TLS provider. That head
    // also tells whether the end is worth asking for at all: not for a file without a validator, nor for a
    // small one.
    const std::optional<BodyHead> body = arriving.wait_for_body();
    if (!body || !worth_streaming(body->total, body->validator, archive_end_size(options.stream_tail))) return;
    // Once the download is over, the end is of no use: the archive is whole on disk.
    std::optional<ArchiveEnd> end = fetch_archive_end(
        job.url(), options.stream_tail, [&] { return stop.cancelled() || arriving.download_over(); },
        options.stall_timeout);
    if (!end || !arriving.begin(std::move(*end))) return;
    extracted = archive::extract_zip(arriving.source(), job.target(), job.game_folder(), extract);
    // A damaged entry or a full disk: the rest of the download is of no use.
    if (!extracted && !arriving.replaced()) unpacking_failed.cancel();
  });
  StepWatcher steps(&arriving, options);
  settings.watcher = options.fault_hook ? static_cast<DownloadWatcher*>(&steps) : &arriving;
  settings.abort = &unpacking_failed;
  const DownloadOutcome downloaded = download_file(job, events, settings);
  arriving.download_ended();
  const bool streamed = arriving.streaming();  // final from here on
  if (streamed && (downloaded.end == DownloadEnd::kDone || unpacking_failed.cancelled())) {
    events.emit("install-status", "Extracting...");
    job.enter(JobPhase::kExtracting);
  }
  unpacker.join();
  arriving.close_file();

  if (!streamed) {
    if (downloaded.end != DownloadEnd::kDone) return download_ended(downloaded, job);
    return unpack_archive(job, events, options);
  }
  // The unpacking's own reason to stop comes first: the download only stopped because of it.
  if (stop.cancelled()) return stopped(job);
  if (downloaded.end == DownloadEnd::kNoSpace) return download_ended(downloaded, job);
  if (no_space) return {JobEnding::kNoRoom, extracted};
  if (downloaded.end == DownloadEnd::kFailed) return download_ended(downloaded, job);
  if (!extracted) {
    if (!arriving.replaced() || downloaded.end != DownloadEnd::kDone) return {JobEnding::kFailedUnpacking, extracted};
    // Another file came than the index described: what was unpacked is worthless; unpack it now that it is whole.
    job.written().remove_unpacked();
    return unpack_whole_archive(job, options);
  }
  return {};
}

JobResult run_installer(InstallJob& job, EventSink& events) {
  // Once the installer runs there is nothing a stop could take back.
  if (job.close_to_stops() != StopReason::kNone) return stopped(job);
  // Process creation needs the execute permission where the file system has one; where it has none
  // this changes nothing. A failure here shows up as the start failure below.
  std::error_code ignored;
  fs::permissions(job.target(), fs::perms::owner_exec, fs::perm_options::add, ignored);

  events.emit("install-status", "Installing...");
  job.enter(JobPhase::kInstalling);
  // The installer's exit code says nothing we can act on: the installation check afterwards decides.
  if (Result<int> run = platform::run_and_wait(job.target(), {}); !run) return {JobEnding::kFailedUnpacking, run.error()};
  std::this_thread::sleep_for(kPauseAfterInstaller);
  return {};
}

// Everything of a run but its settling: the ending it came to.
JobResult run_steps(InstallJob& job, EventSink& events, const InstallOptions& options) {
  const Result<bool> claimed = job.claim();
  if (!claimed) return {JobEnding::kFailedBeforeBody, claimed.error()};
  if (!*claimed) return {JobEnding::kFailedBeforeBody, make_error(title_busy_message(job.title(), Work::kInstall))};
  if (options.started) options.started(job);
  job.enter(JobPhase::kDownloading);

  std::error_code error;
  fs::create_directories(job.download_folder(), error);
  if (error) return {JobEnding::kFailedBeforeBody, make_error(error.message())};

  DownloadSettings settings;
  settings.retry_delays = options.retry_delays;
  settings.stall_timeout = options.stall_timeout;
  settings.free_space = options.free_space;
  settings.cancel = &job.stop_signal();
  settings.resume = job.resume_point();
  // Written before any byte of the body, so a partial file never lies without its record.
  settings.body_begins = [&job](const ResumePoint& point) { job.keep_resume_point(point); };
  settings.event_fields = {{"gameName", job.title()}};
  StepWatcher steps(nullptr, options);
  if (options.fault_hook) settings.watcher = &steps;

  // An installer is updated or repaired the one way it can be: run again.
  if (job.kind() == InstallKind::kArchive && job.purpose() != JobPurpose::kInstall)
    return run_update_steps(job, events, options, settings);
  if (job.kind() == InstallKind::kInstaller) {
    const DownloadOutcome downloaded = download_file(job, events, settings);
    if (downloaded.end != DownloadEnd::kDone) return download_ended(downloaded, job);
    return run_installer(job, events);
  }
  if (options.stream_tail > 0) return stream_archive(job, events, options, settings);
  const DownloadOutcome downloaded = download_file(job, events, settings);
  if (downloaded.end != DownloadEnd::kDone) return download_ended(downloaded, job);
  return unpack_archive(job, events, options);
}

}  // namespace

Result<void> check_install_request(std::string_view game_name, std::string_view download_url) {
  if (!net::is_https_url(download_url))
    return make_error("refused to download: only https addresses are allowed");
  if (!is_path_safe(game_name))
    return make_error("refused to install: the game name \"" + std::string(game_name) +
                      "\" cannot be used as a folder name");
  return success();
}

JobResult run_install_job(InstallJob& job, EventSink& events, const InstallOptions& options) {
  JobResult ran = run_steps(job, events, options);
  // Taking over an interrupted install or uninstall: the folder must end as exactly the archive's content.
  const auto seal = [&]() -> Result<void> {
    // Before the mark goes: a crash in between leaves a game that is not offered, never one with an old record.
    if (const std::optional<InstalledRecord> installed = job.installed_record()) {
      if (Result<void> kept = write_installed_record(job.title(), job.folders(), *installed); !kept)
        log::line("installed record not kept: " + kept.message());
    }
    if (job.kind() != InstallKind::kArchive) return success();
    // An update replaced only what changed: the rest of the folder (the user's files too) is the game's.
    if (job.found() != Work::kNone && job.purpose() == JobPurpose::kInstall) {
      if (Result<void> kept = keep_only_archive(job.game_folder(), job.written().of_archive()); !kept) return kept;
    }
    if (Result<void> flushed = flush_game(job.game_folder()); !flushed) return flushed;
    if (options.fault_hook) options.fault_hook(InstallStep::kFinish, 0);
    return success();
  };
  const Result<void> settled = job.settle(ran.ending, seal);
  if (ran.result && !settled) ran.result = settled;
  log::line("install " + nlohmann::json(job.title()).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + ": " + std::string(ending_name(ran.ending)));
  return ran;
}

Result<void> download_and_install_game(std::string_view game_name, std::string_view download_url,
                                       const platform::Folders& folders, EventSink& events) {
  return download_and_install_game(game_name, download_url, folders, events, InstallOptions{});
}

Result<void> download_and_install_game(std::string_view game_name, std::string_view download_url,
                                       const platform::Folders& folders, EventSink& events,
                                       const InstallOptions& options) {
  if (Result<void> allowed = check_install_request(game_name, download_url); !allowed) return allowed;
  InstallJob job{std::string(game_name), std::string(download_url), folders};
  return run_install_job(job, events, options).result;
}

}  // namespace vh::games
