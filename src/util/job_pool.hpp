// A few threads working through jobs in the order they were given.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace vh {

/**
 * `threads` threads take jobs in the order given. At most as many jobs wait as there are threads, so the giver
 * never runs far ahead of the work. Destroying the pool waits for every job given.
 */
class JobPool {
 public:
  /** `thread_start`, when set, runs first on each thread (a lower priority, say). */
  explicit JobPool(std::size_t threads, std::function<void()> thread_start = {});
  ~JobPool();
  JobPool(const JobPool&) = delete;
  JobPool& operator=(const JobPool&) = delete;

  /** Queues `job`; waits while the queue is full. */
  void submit(std::function<void()> job);
  /** Waits until every job given so far has run. */
  void wait_idle();

 private:
  void work(const std::function<void()>& thread_start);

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::function<void()>> jobs_;
  std::size_t running_ = 0;
  std::size_t queue_limit_;
  bool closing_ = false;
  std::vector<std::thread> threads_;
};

/** How many threads to unpack or copy with: the machine's processors, at least one and at most `cap`. */
std::size_t worker_count(std::size_t cap);

}  // namespace vh
