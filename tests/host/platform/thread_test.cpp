// Background threads give way to the window: a lower priority for the calling thread only.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <thread>

#include "platform/thread.hpp"

namespace {

int priority_of(pid_t thread) {
  errno = 0;
  const int value = getpriority(PRIO_PROCESS, static_cast<id_t>(thread));
  EXPECT_EQ(errno, 0);
  return value;
}

TEST(ThreadPriority, OnlyTheCallingThreadGivesWay) {
  const pid_t main_thread = gettid();
  const int before = priority_of(main_thread);
  int worker_before = 0, worker_after = 0, main_seen_from_worker = 0;
  std::thread worker([&] {
    worker_before = priority_of(gettid());
    vh::platform::lower_current_thread_priority();
    worker_after = priority_of(gettid());
    main_seen_from_worker = priority_of(main_thread);
  });
  worker.join();
  EXPECT_EQ(worker_before, before) << "a new thread starts at its creator's priority";
  // A nice value never goes past 19; a test run already at the bottom sees no change.
  EXPECT_EQ(worker_after, std::min(before + 5, 19));
  EXPECT_EQ(main_seen_from_worker, before) << "the window's thread must keep its priority";
  EXPECT_EQ(priority_of(main_thread), before);
}

}  // namespace
