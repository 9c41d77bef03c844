// Host events on their way to the page: queued from any thread, handed over in batches on the UI thread.
#pragma once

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

/** The page-side receiver that batches are handed to. */
inline constexpr std::string_view kPageEventReceiver = "window.__vhBridge.receive";

}  // namespace vh::shell
