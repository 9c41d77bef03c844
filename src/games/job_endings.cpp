// The one table of what an install job leaves on disk, for each way it can end.
#include "games/job_endings.hpp"

namespace vh::games {

namespace {

constexpr Fate K = Fate::kKept;
constexpr Fate R = Fate::kRemoved;

}  // namespace

Leftovers leftovers(JobEnding ending) {
  switch (ending) {
    //                                         download  unpacked  made folders  mark
    // The archive or installer has served; the game stays.
    case JobEnding::kDone: return {R, K, K, R};
    // Nothing of this try is on disk; a part from an earlier try stays for the next, in its folder.
    case JobEnding::kFailedBeforeBody: return {K, R, K, R};
    // The part on disk is continued by the next try, in its folder.
    case JobEnding::kFailedDownloading: return {K, R, K, R};
    // Half a game must not look installed; the archive stays, as after any failed try.
    case JobEnding::kFailedUnpacking: return {K, R, K, R};
    // Nothing may keep taking the room that is missing.
    case JobEnding::kNoRoom: return {R, R, R, R};
    // The user asked for everything back.
    case JobEnding::kCancelled: return {R, R, R, R};
    // Continued later from the part on disk; unpacked again from the archive then; the mark keeps "Lancer" away.
    case JobEnding::kPaused: return {K, R, K, K};
    // Nothing runs: whatever was on disk is what the next start finds, the mark saying it is half a game.
    case JobEnding::kKilled: return {K, K, K, K};
    // Neither version is whole: the mark keeps "Lancer" away until the update runs again and finishes.
    case JobEnding::kFailedApplying: return {K, K, K, K};
  }
  return {K, K, K, K};
}

std::string_view ending_name(JobEnding ending) {
  switch (ending) {
    case JobEnding::kDone: return "done";
    case JobEnding::kFailedBeforeBody: return "failed before the body";
    case JobEnding::kFailedDownloading: return "failed while downloading";
    case JobEnding::kFailedUnpacking: return "failed while unpacking";
    case JobEnding::kNoRoom: return "no room";
    case JobEnding::kCancelled: return "cancelled";
    case JobEnding::kPaused: return "paused";
    case JobEnding::kKilled: return "killed";
    case JobEnding::kFailedApplying: return "failed while applying";
  }
  return "?";
}

}  // namespace vh::games
