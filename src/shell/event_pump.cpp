// Handing events over to the page: pacing, one batch at a time, answers after their events, drops.
#include "shell/event_pump.hpp"

namespace vh::shell {

EventPump::EventPump(View& view, std::function<Clock::time_point()> now) : view_(view), now_(std::move(now)) {}

void EventPump::emit(std::string_view name, const nlohmann::json& payload) {
  if (events_.push(name, payload)) view_.post([this] { flush(); });
}

void EventPump::after_events(std::function<void()> work) {
  const std::uint64_t emitted = events_.pushed();
  view_.post([this, emitted, work = std::move(work)]() mutable { after_events_.run_after(emitted, std::move(work)); });
}

void EventPump::flush() {
  if (!view_.page_ready()) {
    drop_waiting();
    return;
  }
  // Whoever returns here early leaves the duty with the batch in the page (its end flushes) or with the timer.
  if (in_flight_ || timer_set_) return;
  const Clock::time_point now = now_();
  if (const auto wait = pacer_.wait_at(now); wait.count() > 0) {
    if (view_.set_timer(wait, [this] {
          timer_set_ = false;
          flush();
        })) {
      timer_set_ = true;
      return;
    }
    // Without a timer the batch goes now: late pacing is better than events left waiting.
  }
  const EventQueue::Batch batch = events_.take(kMaxEventsPerBatch);
  if (batch.count == 0) return;
  pacer_.sent_at(now);
  in_flight_ = true;
  in_flight_last_ = batch.last;
  const std::uint64_t number = ++batch_number_;
  if (!view_.run_script(batch.script, [this, number] { batch_ended(number); })) {
    // The batch is lost and holds no answer back; what came after it must still go, and nobody else will ask.
    in_flight_ = false;
    after_events_.handed_over(batch.last);
    if (events_.size() > 0) view_.post([this] { flush(); });
  }
}

void EventPump::batch_ended(std::uint64_t number) {
  if (number != batch_number_ || !in_flight_) return;
  in_flight_ = false;
  after_events_.handed_over(in_flight_last_);
  flush();
}

void EventPump::page_gone() {
  if (in_flight_) {
    in_flight_ = false;
    after_events_.handed_over(in_flight_last_);
  }
  ++batch_number_;
  if (timer_set_) {
    view_.cancel_timer();
    timer_set_ = false;
  }
  drop_waiting();
}

void EventPump::drop_waiting() {
  // Events are for the page; with no page to take them they go, and hold no answer back.
  for (auto batch = events_.take(kMaxEventsPerBatch); batch.count > 0; batch = events_.take(kMaxEventsPerBatch))
    after_events_.handed_over(batch.last);
}

}  // namespace vh::shell
