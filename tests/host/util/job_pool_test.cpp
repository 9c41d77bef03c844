// The job pool: every job runs, the giver waits once the queue is full, and waiting for idleness waits for all.
#include "util/job_pool.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <set>
#include <thread>

namespace {

using namespace std::chrono_literals;

TEST(JobPool, RunsEveryJobOnItsOwnThreadsAndFinishesThemBeforeItGoes) {
  std::atomic<int> sum = 0;
  std::atomic<int> started = 0;
  std::mutex mutex;
  std::set<std::thread::id> threads;
  {
    vh::JobPool pool(3, [&] { ++started; });
    for (int i = 1; i <= 100; ++i) {
      pool.submit([&, i] {
        std::this_thread::sleep_for(100us);
        {
          std::lock_guard lock(mutex);
          threads.insert(std::this_thread::get_id());
        }
        sum += i;
      });
    }
  }
  EXPECT_EQ(sum, 5050);
  EXPECT_EQ(started, 3);
  EXPECT_FALSE(threads.count(std::this_thread::get_id()));
  EXPECT_LE(threads.size(), 3u);
}

TEST(JobPool, TheGiverWaitsWhileAsManyJobsWaitAsThereAreThreads) {
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  vh::JobPool pool(1);
  std::atomic<int> done = 0;
  std::promise<void> taken;
  pool.submit([&] {  // holds the one thread
    taken.set_value();
    released.wait();
    ++done;
  });
  taken.get_future().wait();  // the queue is empty again
  pool.submit([&] { ++done; });  // waits in the queue
  auto third = std::async(std::launch::async, [&] { pool.submit([&] { ++done; }); });
  EXPECT_EQ(third.wait_for(200ms), std::future_status::timeout) << "the queue was full: submit must wait";
  release.set_value();
  EXPECT_EQ(third.wait_for(10s), std::future_status::ready);
  pool.wait_idle();
  EXPECT_EQ(done, 3);
}

TEST(JobPool, WaitIdleReturnsOnlyOnceEveryJobGivenHasRun) {
  vh::JobPool pool(2);
  std::atomic<int> done = 0;
  for (int i = 0; i < 6; ++i) pool.submit([&] { std::this_thread::sleep_for(20ms); ++done; });
  pool.wait_idle();
  EXPECT_EQ(done, 6);
  pool.wait_idle();  // nothing given: returns at once
  pool.submit([&] { ++done; });
  pool.wait_idle();
  EXPECT_EQ(done, 7);
}

}  // namespace
