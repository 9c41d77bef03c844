// A few threads working through jobs in the order they were given.
#include "util/job_pool.hpp"

#include <algorithm>

namespace vh {

// The count given also becomes the queue limit, and 0 is raised to 1: with a limit of 0, `submit`
// would find no room and wait for good.
JobPool::JobPool(std::size_t threads, std::function<void()> thread_start) : queue_limit_(std::max<std::size_t>(threads, 1)) {
  threads_.reserve(queue_limit_);
  for (std::size_t i = 0; i < queue_limit_; ++i) threads_.emplace_back([this, thread_start] { work(thread_start); });
}

JobPool::~JobPool() {
  {
    std::lock_guard lock(mutex_);
    closing_ = true;
  }
  // Wakes all idle workers, not just one; `work` returns only on an empty queue, so the joins wait
  // for the remaining jobs.
  changed_.notify_all();
  for (auto& thread : threads_) thread.join();
}

void JobPool::submit(std::function<void()> job) {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return jobs_.size() < queue_limit_; });
  jobs_.push_back(std::move(job));
  lock.unlock();
  // One condition variable serves workers, submitters and `wait_idle`; `notify_one` could wake the
  // wrong kind of waiter.
  changed_.notify_all();
}

void JobPool::wait_idle() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return jobs_.empty() && running_ == 0; });
}

void JobPool::work(const std::function<void()>& thread_start) {
  if (thread_start) thread_start();
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return closing_ || !jobs_.empty(); });
    if (jobs_.empty()) return;  // closing, and nothing left
    auto job = std::move(jobs_.front());
    jobs_.pop_front();
    // Raised under the same lock as the pop, so `wait_idle` can't see an empty queue while a job
    // is in hand.
    ++running_;
    lock.unlock();
    changed_.notify_all();  // room in the queue
    job();
    lock.lock();
    --running_;
    if (jobs_.empty() && running_ == 0) changed_.notify_all();
  }
}

std::size_t worker_count(std::size_t cap) {
  // `hardware_concurrency` may return 0, which becomes 1.
  return std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, std::max<std::size_t>(cap, 1));
}

}  // namespace vh
