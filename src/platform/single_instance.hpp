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
  /** Another launcher holds it but did not answer in time (still starting, or hung); its window is left as it is. */
  other_unreachable,
};

/**
 * Claims the launcher data named by `folders`. One model on both systems: the first claimant holds a claim that
 * the system drops with its process (Linux: a lock on a file beside the web profile; Windows: a mutex of the
 * session named after the web profile) and listens for later starts (Linux: a Unix socket beside the lock;
 * Windows: a named pipe of the session named like the mutex), on a thread of the claim's own, answering only
 * processes of the same user. A later start that finds the claim taken asks the holder to show its window: the
 * holder calls its `show_window` on that thread, once per later start, then answers, and the later start gets
 * `handed_over`. No answer within 0.8 s gives `other_unreachable`. On Windows the later start first lets the
 * holder take the foreground. A claim had without the listening gives the error, and stays held. A claim left
 * by a process that ended abruptly is free again. Touches nothing inside the web profile.
 */
Result<InstanceRole> claim_single_instance(const Folders& folders, std::function<void()> show_window);

/**
 * Gives the claim up before the process ends, so that a start from then on becomes the first: stops listening,
 * then frees the claim. Windows waits a bounded time for a `show_window` still running; Linux lets it finish.
 */
void release_instance_claim();

}  // namespace vh::platform
