// One launcher per user's data: the first start holds a claim, a later one asks it to show its window and ends.
#pragma once

#include <functional>

#include "platform/folders.hpp"
#include "util/result.hpp"

namespace vh::platform {

enum class InstanceRole {
  /** This process holds the claim until it ends (or `release_instance_claim`). */
  first,
  /** Another launcher holds it and was asked to bring its window to the front. */
  handed_over,
  /** Another launcher holds it but did not answer in time; its window is left as it is. */
  other_unreachable,
};

/**
 * Claims the launcher data named by `folders` (Linux: a lock file and a socket beside the web profile; Windows:
 * a mutex of the session named after the web profile). The first claimant's `show_window` runs, on a thread of
 * the claim's own, each time a later start asks. A claim left by a process that ended abruptly is free again.
 * Touches nothing inside the web profile.
 */
Result<InstanceRole> claim_single_instance(const Folders& folders, std::function<void()> show_window);

/** Gives the claim up before the process ends, so that a start from then on becomes the first. */
void release_instance_claim();

}  // namespace vh::platform
