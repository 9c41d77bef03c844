// A stop request shared between a running job and whoever asks it to stop.
#include "games/cancel_signal.hpp"

namespace vh::games {

void CancelSignal::cancel() {
  {
    std::lock_guard lock(mutex_);
    cancelled_ = true;
  }
  changed_.notify_all();
}

bool CancelSignal::cancelled() const {
  std::lock_guard lock(mutex_);
  return cancelled_;
}

bool CancelSignal::wait_for(std::chrono::milliseconds duration) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, duration, [this] { return cancelled_; });
}

}  // namespace vh::games
