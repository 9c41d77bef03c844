// The one table of what an install job leaves on disk, for each way it can end.
#pragma once

#include <array>
#include <string_view>

namespace vh::games {

enum class JobEnding {
  kDone,               // the game is whole
  kFailedBeforeBody,   // no byte of this try reached the disk (refused, busy title, no connection, an error status)
  kFailedDownloading,  // the transfer broke off after its body began
  kFailedUnpacking,    // the archive could not be unpacked, or the installer not started
  kNoRoom,             // the disk has no room for the download or the unpacked game
  kCancelled,          // the user took the install back
  kPaused,             // the user paused it (or the launcher closed while it ran): it continues later
  kKilled,             // the launcher ended without a word (a crash, a forced shutdown): nothing ran at the end
  kFailedApplying,     // an update failed while putting its new files in place: the game is half old, half new
};

inline constexpr std::array kAllJobEndings = {
    JobEnding::kDone,     JobEnding::kFailedBeforeBody, JobEnding::kFailedDownloading, JobEnding::kFailedUnpacking,
    JobEnding::kNoRoom,   JobEnding::kCancelled,        JobEnding::kPaused,            JobEnding::kKilled,
    JobEnding::kFailedApplying,
};

enum class Fate { kKept, kRemoved };

/** What of a job's work stays once it ended. */
struct Leftovers {
  /** The archive or installer file, whole or partial, and the resume record beside it. */
  Fate download;
  /** The files and folders the job unpacked (made or replaced). */
  Fate unpacked;
  /** The game folder and its parents that the job made (the game folder whole; its parents while empty). */
  Fate made_folders;
  /** The in-progress mark: kept, it says the title's folder holds half a game; removed, the one found is put back. */
  Fate mark;

  bool operator==(const Leftovers&) const = default;
};

Leftovers leftovers(JobEnding ending);

/** "done", "failed before the body", ...: for the log and the tests. */
std::string_view ending_name(JobEnding ending);

}  // namespace vh::games
