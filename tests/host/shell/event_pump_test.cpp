// The event pump against a recording view: order, one batch at a time and one a frame, answers after their events,
// and what a lost batch, a failed script or a page that is gone leaves behind.
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "shell/event_pump.hpp"

namespace {

using nlohmann::json;
using vh::shell::EventPump;

/** A view whose UI thread, scripts and timer the test drives by hand. */
class RecordingView final : public EventPump::View {
 public:
  void post(std::function<void()> work) override { posted.push_back(std::move(work)); }
  bool page_ready() override { return ready; }
  bool run_script(const std::string& script, std::function<void()> ended) override {
    scripts.push_back(script);
    if (!scripts_start) return false;
    running.push_back(std::move(ended));
    return true;
  }
  bool set_timer(std::chrono::milliseconds, std::function<void()> fire) override {
    timer = std::move(fire);
    return true;
  }
  void cancel_timer() override { timer = nullptr; }

  /** Runs what was posted, and what that posts, until the UI thread is idle. */
  void run_posted() {
    for (int i = 0; i < 1000 && !posted.empty(); ++i) {
      auto work = std::move(posted.front());
      posted.pop_front();
      work();
    }
  }
  /** The oldest script running in the page ends. */
  void end_script() {
    ASSERT_FALSE(running.empty());
    auto ended = std::move(running.front());
    running.pop_front();
    ended();
  }
  void fire_timer() {
    ASSERT_TRUE(timer);
    auto fire = std::exchange(timer, nullptr);
    fire();
  }

  bool ready = true;
  bool scripts_start = true;
  std::deque<std::function<void()>> posted;
  std::vector<std::string> scripts;
  std::deque<std::function<void()>> running;
  std::function<void()> timer;
};

/** The payloads of the events one batch script hands over. */
std::vector<int> events_of(const std::string& script) {
  const std::string prefix = "window.__vhBridge&&window.__vhBridge.receive(";
  const json events = json::parse(script.substr(prefix.size(), script.size() - prefix.size() - 2));
  std::vector<int> values;
  for (const json& event : events) values.push_back(event[1].get<int>());
  return values;
}

class Pump : public ::testing::Test {
 protected:
  void emit(int from, int to) {
    for (int value = from; value <= to; ++value) pump.emit("e", value);
  }
  /** The frame is over: the pacer lets the next batch go. */
  void next_frame() { now += std::chrono::milliseconds(20); }

  RecordingView view;
  EventPump::Clock::time_point now{std::chrono::seconds(1000)};
  EventPump pump{view, [this] { return now; }};
};

TEST_F(Pump, EventsGoInOrderOneBatchInThePageAtATimeAndOneAFrame) {
  emit(1, 3);
  view.run_posted();
  ASSERT_EQ(view.scripts.size(), 1u);
  EXPECT_EQ(events_of(view.scripts[0]), (std::vector<int>{1, 2, 3}));
  emit(4, 5);  // while the first batch is in the page
  view.run_posted();
  EXPECT_EQ(view.scripts.size(), 1u) << "never two batches in the page";
  view.end_script();
  EXPECT_EQ(view.scripts.size(), 1u) << "the next batch waits for the frame to be over";
  next_frame();
  view.fire_timer();
  ASSERT_EQ(view.scripts.size(), 2u);
  EXPECT_EQ(events_of(view.scripts[1]), (std::vector<int>{4, 5}));
}

TEST_F(Pump, AnAnswerNeverComesBeforeTheEventsEmittedBeforeIt) {
  std::vector<std::string> seen;
  pump.after_events([&] { seen.push_back("answer before any event"); });
  view.run_posted();
  EXPECT_EQ(seen, (std::vector<std::string>{"answer before any event"}));
  emit(1, 2);
  pump.after_events([&] { seen.push_back("answer after 1 and 2"); });
  emit(3, 3);
  pump.after_events([&] { seen.push_back("answer after 3"); });
  view.run_posted();
  EXPECT_EQ(seen.size(), 1u) << "the batch is still in the page";
  view.end_script();
  EXPECT_EQ(seen.back(), "answer after 3") << "one batch held all three";
  EXPECT_EQ(seen.size(), 3u);
}

// More events than a batch holds, and the script of the first batch fails: the rest still goes, later events too,
// and the answers behind them come.
TEST_F(Pump, ALostBatchLeavesNoEventWaitingAndNoAnswerHeld) {
  const int more_than_a_batch = static_cast<int>(EventPump::kMaxEventsPerBatch) + 10;
  emit(1, more_than_a_batch);
  view.scripts_start = false;
  view.run_posted();
  ASSERT_EQ(view.scripts.size(), 1u);
  view.scripts_start = true;
  emit(more_than_a_batch + 1, more_than_a_batch + 1);
  bool answered = false;
  pump.after_events([&] { answered = true; });
  view.run_posted();
  next_frame();
  if (view.timer) view.fire_timer();
  ASSERT_EQ(view.scripts.size(), 2u) << "the events after the lost batch went";
  const std::vector<int> rest = events_of(view.scripts[1]);
  EXPECT_EQ(rest.front(), static_cast<int>(EventPump::kMaxEventsPerBatch) + 1);
  EXPECT_EQ(rest.back(), more_than_a_batch + 1);
  view.end_script();
  EXPECT_TRUE(answered);
}

// The page's process ends with a batch in it: what waited on that batch is answered, events meanwhile are dropped
// and hold nothing back, the late end of the old batch changes nothing, and a new page gets new events.
TEST_F(Pump, APageThatIsGoneDropsItsEventsAndHoldsNoAnswer) {
  emit(1, 2);
  std::vector<std::string> seen;
  pump.after_events([&] { seen.push_back("first"); });
  view.run_posted();
  ASSERT_EQ(view.running.size(), 1u);
  view.ready = false;
  pump.page_gone();
  view.run_posted();
  EXPECT_EQ(seen, (std::vector<std::string>{"first"}));
  emit(3, 4);
  pump.after_events([&] { seen.push_back("second"); });
  view.run_posted();
  EXPECT_EQ(seen, (std::vector<std::string>{"first", "second"})) << "dropped events hold no answer";
  EXPECT_EQ(view.scripts.size(), 1u);

  view.ready = true;  // a new page
  view.end_script();  // the old batch's end, late
  EXPECT_EQ(view.scripts.size(), 1u);
  emit(5, 5);
  pump.after_events([&] { seen.push_back("third"); });
  view.run_posted();
  next_frame();
  if (view.timer) view.fire_timer();
  ASSERT_EQ(view.scripts.size(), 2u);
  EXPECT_EQ(events_of(view.scripts[1]), (std::vector<int>{5}));
  EXPECT_EQ(seen.size(), 2u);
  view.end_script();
  EXPECT_EQ(seen.back(), "third");
}

// A page of another origin in the view (or the notice): nothing is handed to it.
TEST_F(Pump, NothingReachesAPageThatIsNotReady) {
  view.ready = false;
  emit(1, 3);
  view.run_posted();
  EXPECT_TRUE(view.scripts.empty());
  view.ready = true;
  emit(4, 4);
  view.run_posted();
  ASSERT_EQ(view.scripts.size(), 1u);
  EXPECT_EQ(events_of(view.scripts[0]), (std::vector<int>{4}));
}

}  // namespace
