// The event side of the bridge, the same for every web view: events gather from any thread and reach the page in
// batches, one batch in the page at a time and at most one a frame; an answer waits until the events emitted
// before it were handed over; while the page cannot take events they are dropped, and hold no answer back.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "shell/event_queue.hpp"

namespace vh::shell {

class EventPump {
 public:
  /** What a web view does for the pump; everything on the UI thread but `post`. */
  class View {
   public:
    virtual ~View() = default;
    /** From any thread: runs `work` later on the UI thread. */
    virtual void post(std::function<void()> work) = 0;
    /** Whether the page can take events now: a document of ours is shown, no notice stands in its place. */
    virtual bool page_ready() = 0;
    /** Runs a batch's script in the page; `ended` runs once it ended, well or not. False: it could not start. */
    virtual bool run_script(const std::string& script, std::function<void()> ended) = 0;
    /** Calls `fire` once after `wait`; false when no timer could be set. */
    virtual bool set_timer(std::chrono::milliseconds wait, std::function<void()> fire) = 0;
    virtual void cancel_timer() = 0;
  };

  using Clock = BatchPacer::Clock;
  /** More than this many events in one script would make one evaluation long enough to be felt. */
  static constexpr std::size_t kMaxEventsPerBatch = 4096;

  explicit EventPump(View& view, std::function<Clock::time_point()> now = Clock::now);
  EventPump(const EventPump&) = delete;
  EventPump& operator=(const EventPump&) = delete;

  /** Queues one event for the page. Any thread. */
  void emit(std::string_view name, const nlohmann::json& payload);
  /** Runs `work` on the UI thread once every event emitted before this call was handed over (or dropped). */
  void after_events(std::function<void()> work);

  /** Hands over what waits, as far as the page and the pace allow. UI thread. */
  void flush();
  /**
   * The page is gone (its process ended, another document came): the batch in it counts as handed over and its
   * end, should it still come, counts for nothing; what waits is dropped. UI thread.
   */
  void page_gone();

 private:
  void drop_waiting();
  void batch_ended(std::uint64_t number);

  View& view_;
  const std::function<Clock::time_point()> now_;
  EventQueue events_;
  AfterEvents after_events_;
  BatchPacer pacer_;
  bool in_flight_ = false;
  std::uint64_t batch_number_ = 0;  // of the batch in the page
  std::uint64_t in_flight_last_ = 0;  // its last event
  bool timer_set_ = false;
};

}  // namespace vh::shell
