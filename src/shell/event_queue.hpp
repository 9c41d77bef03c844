// Host events on their way to the page: queued from any thread, handed over in batches on the UI thread.
#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace vh::shell {

/**
 * One script evaluation per event would let a fast download freeze the page, so events wait here and the UI
 * thread hands them over many at a time. Batching is transport only: every event reaches the page, in order.
 */
class EventQueue {
 public:
  /** Appends one event. True when the caller must arrange a flush (no flush was pending). Any thread. */
  bool push(std::string_view name, const nlohmann::json& payload);

  struct Batch {
    std::string script;  // empty when there was nothing to send
    std::size_t count = 0;
  };
  /**
   * Takes up to `max_events` events, oldest first, as one call of the page's receiver. Once the queue runs
   * empty the next push asks for a flush again; while events remain the flusher keeps the duty.
   */
  Batch take(std::size_t max_events);

  std::size_t size() const;

 private:
  mutable std::mutex mutex_;
  std::deque<std::string> events_;  // each "[name,payload]" already serialised
  bool flush_pending_ = false;
};

/**
 * Hands batches over at most once a frame (60 Hz). A download sends thousands of events a second; handed over
 * back to back they would keep the page's thread busy with little else than receiving them, while batches a
 * frame apart cost it a few large evaluations a frame. UI thread only.
 */
class BatchPacer {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::microseconds kFrame{16667};

  /** How long to wait before the next batch may go: zero when it may go now, else whole milliseconds rounded
   *  up, so that a timer set to it never fires before the frame is over. */
  std::chrono::milliseconds wait_at(Clock::time_point now) const;
  /** Notes that a batch went at `now`. */
  void sent_at(Clock::time_point now) { next_ = now + kFrame; }

 private:
  Clock::time_point next_{};
};

/** The page-side receiver that batches are handed to. */
inline constexpr std::string_view kPageEventReceiver = "window.__vhBridge.receive";

}  // namespace vh::shell
