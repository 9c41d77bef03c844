// A stop request shared between a running job and whoever asks it to stop.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace vh::games {

/** Given once, seen by every thread that checks or waits on it. */
class CancelSignal {
 public:
  void cancel();
  bool cancelled() const;
  /** Waits up to `duration`; true as soon as the signal is (or already was) given. */
  bool wait_for(std::chrono::milliseconds duration) const;

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  bool cancelled_ = false;
};

}  // namespace vh::games
