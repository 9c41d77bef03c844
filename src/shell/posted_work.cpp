// The UI thread's queue of posted work and its single pending wake.
#include "shell/posted_work.hpp"

#include <utility>

namespace vh::shell {

bool PostedWork::post(std::function<void()> work) {
  std::lock_guard lock(mutex_);
  queue_.push_back(std::move(work));
  // Work posted before open() still joins the queue; open() then reports that it needs a wake.
  if (!open_ || wake_pending_) return false;
  wake_pending_ = true;
  return true;
}

bool PostedWork::open() {
  std::lock_guard lock(mutex_);
  open_ = true;
  if (queue_.empty() || wake_pending_) return false;
  wake_pending_ = true;
  return true;
}

void PostedWork::close() {
  std::lock_guard lock(mutex_);
  open_ = false;
  wake_pending_ = false;
}

void PostedWork::run() {
  std::deque<std::function<void()>> batch;
  {
    std::lock_guard lock(mutex_);
    batch.swap(queue_);
    // Cleared under the lock that guards the swap, so later work asks for a new wake.
    wake_pending_ = false;
  }
  // Run outside the lock, because work may call post(), which takes the same mutex.
  for (auto& work : batch) work();
}

}  // namespace vh::shell
