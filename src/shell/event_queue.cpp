// Serialising host events on the sender's thread and handing them over in order.
#include "shell/event_queue.hpp"

namespace vh::shell {

bool EventQueue::push(std::string_view name, const nlohmann::json& payload) {
  // Serialise outside the lock, on the sender's thread, to keep the UI thread's share small. Bad UTF-8 in a
  // payload is replaced rather than thrown: a lost event is worse than a replaced character.
  const nlohmann::json entry = nlohmann::json::array({name, payload});
  std::string text = entry.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  std::lock_guard lock(mutex_);
  events_.push_back(std::move(text));
  ++pushed_;
  if (flush_pending_) return false;
  flush_pending_ = true;
  return true;
}

EventQueue::Batch EventQueue::take(std::size_t max_events) {
  Batch batch;
  std::lock_guard lock(mutex_);
  if (events_.empty()) {
    flush_pending_ = false;
    return batch;
  }
  // The receiver may be missing (page not loaded yet, or navigated away): then the batch is lost, as an event
  // with no subscribed handler is.
  batch.script.reserve(64);
  batch.script.append("window.__vhBridge&&").append(kPageEventReceiver).append("([");
  while (!events_.empty() && batch.count < max_events) {
    if (batch.count > 0) batch.script.push_back(',');
    batch.script.append(events_.front());
    events_.pop_front();
    ++batch.count;
  }
  batch.last = pushed_ - events_.size();
  batch.script.append("]);");
  if (events_.empty()) flush_pending_ = false;
  return batch;
}

std::chrono::milliseconds BatchPacer::wait_at(Clock::time_point now) const {
  if (now >= next_) return std::chrono::milliseconds(0);
  return std::chrono::ceil<std::chrono::milliseconds>(next_ - now);
}

std::uint64_t EventQueue::pushed() const {
  std::lock_guard lock(mutex_);
  return pushed_;
}

void AfterEvents::run_after(std::uint64_t sequence, std::function<void()> work) {
  if (sequence <= handed_over_) {
    work();
    return;
  }
  waiting_.emplace_back(sequence, std::move(work));
}

void AfterEvents::handed_over(std::uint64_t sequence) {
  if (sequence <= handed_over_) return;
  handed_over_ = sequence;
  // Work may ask for more work to wait: take the due ones out first, then run them in the order asked.
  std::vector<std::function<void()>> due;
  std::erase_if(waiting_, [&](auto& entry) {
    if (entry.first > handed_over_) return false;
    due.push_back(std::move(entry.second));
    return true;
  });
  for (auto& work : due) work();
}

std::size_t EventQueue::size() const {
  std::lock_guard lock(mutex_);
  return events_.size();
}

}  // namespace vh::shell
