// Host events on their way to the page: queued from any thread, handed over in batches on the UI thread.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>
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
    std::uint64_t last = 0;  // the number of its last event (events are numbered from 1 as they are pushed)
  };
  /**
   * Takes up to `max_events` events, oldest first, as one call of the page's receiver. Once the queue runs
   * empty the next push asks for a flush again; while events remain the flusher keeps the duty.
   */
  Batch take(std::size_t max_events);

  std::size_t size() const;
  /** The number of the last event pushed so far (0 before any). Any thread. */
  std::uint64_t pushed() const;

 private:
  mutable std::mutex mutex_;
  std::deque<std::string> events_;  // each "[name,payload]" already serialised
  std::uint64_t pushed_ = 0;
  bool flush_pending_ = false;
};

/**
 * Holds back work (a command's answer) until the events pushed before it have been handed to the page, so that
 * an answer never overtakes the progress a command sent: the page stops listening once it has its answer.
 * UI thread only.
 */
class AfterEvents {
 public:
  /** Runs `work` now when events up to `sequence` are handed over, else once they are. */
  void run_after(std::uint64_t sequence, std::function<void()> work);
  /** Events up to `sequence` are handed over (or dropped, when the page could not take them). */
  void handed_over(std::uint64_t sequence);

 private:
  std::uint64_t handed_over_ = 0;
  std::vector<std::pair<std::uint64_t, std::function<void()>>> waiting_;  // in the order they were asked for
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
