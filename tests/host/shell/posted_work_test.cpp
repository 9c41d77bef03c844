// The UI thread's queue: when a wake must be sent, and that every piece of work runs once, in order.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "shell/posted_work.hpp"

namespace {

using vh::shell::PostedWork;

TEST(PostedWork, WorkPostedBeforeTheWindowRunsOnceItOpensAndLaterWorkStillWakes) {
  PostedWork work;
  std::vector<int> ran;
  // No window yet: nobody to wake, and no wake may count as pending.
  EXPECT_FALSE(work.post([&] { ran.push_back(1); }));
  EXPECT_FALSE(work.post([&] { ran.push_back(2); }));
  EXPECT_TRUE(work.open());  // one wake for both
  EXPECT_FALSE(work.post([&] { ran.push_back(3); }));  // covered by the wake on its way
  work.run();
  EXPECT_EQ(ran, (std::vector<int>{1, 2, 3}));
  // After a run, the next post asks for a wake again.
  EXPECT_TRUE(work.post([&] { ran.push_back(4); }));
  work.run();
  EXPECT_EQ(ran, (std::vector<int>{1, 2, 3, 4}));
}

TEST(PostedWork, OpeningWithNothingWaitingSendsNoWake) {
  PostedWork work;
  EXPECT_FALSE(work.open());
  EXPECT_TRUE(work.post([] {}));
}

TEST(PostedWork, WorkPostedWhileRunningGetsAWakeOfItsOwn) {
  PostedWork work;
  work.open();
  bool inner_woke = false;
  int inner_runs = 0;
  work.post([&] { inner_woke = work.post([&] { ++inner_runs; }); });
  work.run();
  EXPECT_TRUE(inner_woke);
  EXPECT_EQ(inner_runs, 0);  // not inside the run that was already going
  work.run();
  EXPECT_EQ(inner_runs, 1);
}

TEST(PostedWork, AClosedQueueAsksForNoWake) {
  PostedWork work;
  work.open();
  work.close();
  EXPECT_FALSE(work.post([] {}));
}

TEST(PostedWork, ManyThreadsPostingWakeOnlyAsOftenAsTheUiThreadRuns) {
  PostedWork work;
  work.open();
  constexpr int kThreads = 4;
  constexpr int kEach = 2000;
  std::vector<std::vector<int>> seen(kThreads);
  std::atomic<int> wakes{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        if (work.post([&seen, t, i] { seen[t].push_back(i); })) ++wakes;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(wakes.load(), 1);  // nothing ran meanwhile: one wake covers all of it
  work.run();
  for (int t = 0; t < kThreads; ++t) {
    ASSERT_EQ(seen[t].size(), static_cast<std::size_t>(kEach));
    for (int i = 0; i < kEach; ++i) ASSERT_EQ(seen[t][i], i) << "thread " << t;
  }
}

}  // namespace
