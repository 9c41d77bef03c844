// Running an install job: downloading a game's archive or installer with progress events, then unpacking or
// running it; how it ended decides what stays (install_job.hpp).
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "games/disk_space.hpp"
#include "games/install_job.hpp"
#include "platform/folders.hpp"
#include "util/event_sink.hpp"
#include "util/result.hpp"

namespace vh::games {

/** The points where an install can be cut short by a crash, for the fault hook. */
enum class InstallStep {
  kDownload,  // after each write to the archive or installer file (the count of writes so far)
  kUnpack,    // before each entry of the archive is looked at (its index)
  kFinish,    // once the game's files are whole and flushed, before the mark is removed (0)
  kApply,     // an update, before each of its unpacked files is renamed into place (its index)
};

/** What tests change; the defaults are the launcher's. */
struct InstallOptions {
  /** Three more tries after a dropped connection, within about a minute. */
  std::vector<std::chrono::milliseconds> retry_delays = {std::chrono::seconds(5), std::chrono::seconds(15),
                                                         std::chrono::seconds(40)};
  std::chrono::seconds stall_timeout{30};
  FreeSpaceProbe free_space = system_free_space;
  /** Below the library folder's free space an unpacking must leave, beyond the archive's unpacked size. */
  std::uint64_t extract_margin = 64ull * 1024 * 1024;
  /** Called on the job's thread once the job runs (tests stop it through it). */
  std::function<void(InstallJob& job)> started;
  /**
   * How much of an archive's end is fetched first, by a range request, to unpack it while it downloads; 0 never
   * does (download, then unpack). Archives no longer than twice this are downloaded, then unpacked.
   */
  std::uint64_t stream_tail = 1024 * 1024;
  /** Called at every `InstallStep`; tests end the process there to see what a crash leaves. */
  std::function<void(InstallStep step, std::uint64_t count)> fault_hook;
};

/**
 * Runs `job` to its end on this thread: claims the title, downloads (continuing the part on disk when its record
 * allows), unpacks or runs the installer, then settles the job by its ending. Every `download-progress` and
 * `download-retry` payload carries the job's title as `gameName`.
 */
JobResult run_install_job(InstallJob& job, EventSink& events, const InstallOptions& options);

/** The refusals made before any job exists: an address that is not https, a title that cannot name a folder. */
Result<void> check_install_request(std::string_view game_name, std::string_view download_url);

/** One install, run at once on this thread, outside any queue (the developer command line, tests). */
Result<void> download_and_install_game(std::string_view game_name, std::string_view download_url,
                                       const platform::Folders& folders, EventSink& events);
Result<void> download_and_install_game(std::string_view game_name, std::string_view download_url,
                                       const platform::Folders& folders, EventSink& events,
                                       const InstallOptions& options);

}  // namespace vh::games
