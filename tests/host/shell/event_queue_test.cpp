// The event queue: every event from every thread reaches the page, in each sender's order, in bounded batches.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "shell/event_queue.hpp"

namespace {

using nlohmann::json;

/** The events of one batch script, as the page's receiver would get them. */
json events_of(const std::string& script) {
  // The script is a JSON array wrapped in a call, so cutting the prefix and the closing two
  // characters leaves text that parses on its own. The expectations do not stop the helper, so a
  // script shorter than the prefix makes substr throw.
  const std::string prefix = "window.__vhBridge&&window.__vhBridge.receive(";
  EXPECT_EQ(script.rfind(prefix, 0), 0u) << script.substr(0, 80);
  EXPECT_EQ(script.substr(script.size() - 2), ");");
  return json::parse(script.substr(prefix.size(), script.size() - prefix.size() - 2));
}

// A true result from push makes its caller responsible for scheduling a flush. That duty lasts
// until a take empties the queue, so pushes in between return false.
TEST(EventQueue, AsksForAFlushOnlyWhenNoneIsPending) {
  vh::shell::EventQueue queue;
  EXPECT_TRUE(queue.push("a", 1));
  EXPECT_FALSE(queue.push("a", 2));
  auto first = queue.take(1);  // one left: the flusher keeps the duty, nobody else is asked
  EXPECT_EQ(first.count, 1u);
  EXPECT_FALSE(queue.push("a", 3));
  auto rest = queue.take(10);
  EXPECT_EQ(events_of(rest.script), json::parse(R"([["a",2],["a",3]])"));
  EXPECT_TRUE(queue.push("a", 4)) << "an emptied queue must ask for a flush again";
}

TEST(EventQueue, DeliversEverythingFromManyThreadsInEachSendersOrder) {
  // Static storage lets the sender lambda use kEach without capturing it, although json takes its
  // values by reference.
  static constexpr int kThreads = 4;
  static constexpr int kEach = 20000;
  vh::shell::EventQueue queue;
  std::vector<std::thread> senders;
  for (int t = 0; t < kThreads; ++t) {
    senders.emplace_back([&queue, t] {
      for (int i = 0; i < kEach; ++i) {
        queue.push("download-progress", json{{"sender", t}, {"progress", i}, {"total", kEach}});
      }
    });
  }
  // The progress value expected next from each sender. Only the draining thread touches it, so it
  // needs no lock.
  std::vector<int> next(kThreads, 0);
  int received = 0;
  std::size_t largest = 0;
  auto drain = [&] {
    // A failed ASSERT returns from this lambda only. The polling loop outside goes on until its
    // count or its deadline ends it.
    while (true) {
      auto batch = queue.take(1000);
      if (batch.count == 0) return;
      largest = std::max(largest, batch.count);
      const json events = events_of(batch.script);
      ASSERT_EQ(events.size(), batch.count);
      for (const auto& event : events) {
        ASSERT_EQ(event[0], "download-progress");
        const int sender = event[1]["sender"];
        ASSERT_EQ(event[1]["progress"], next[sender]) << "sender " << sender << " out of order";
        ++next[sender];
        ++received;
      }
    }
  };
  // Drain while they send, as the UI thread would.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // The deadline turns a lost event into a failed count below instead of an endless loop.
  while (received < kThreads * kEach && std::chrono::steady_clock::now() < deadline) {
    drain();
    std::this_thread::yield();
  }
  // Joining comes before the last drain: after it nothing more can be pushed, so one pass that
  // ends on an empty batch has seen everything.
  for (auto& sender : senders) sender.join();
  drain();
  EXPECT_EQ(received, kThreads * kEach);
  EXPECT_LE(largest, 1000u);
}

TEST(EventQueue, PayloadsKeepTheirTextsExactly) {
  vh::shell::EventQueue queue;
  // The number is the largest unsigned 64-bit value, which a detour through double would round.
  // Texts are compared after parsing, so the queue may escape them in whatever way JSON allows.
  const json payloads[] = {"Extracting...", "</script><b>\"'`${x}\\u2028", nullptr, json{{"progress", 18446744073709551615ULL}}};
  for (const auto& payload : payloads) queue.push("install-status", payload);
  const json events = events_of(queue.take(100).script);
  ASSERT_EQ(events.size(), 4u);
  for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(events[i][1], payloads[i]);
}

}  // namespace

TEST(BatchPacer, FirstBatchGoesAtOnceThenOneAFrameWithWaitsRoundedUp) {
  using namespace std::chrono;
  using vh::shell::BatchPacer;
  BatchPacer pacer;
  const auto start = BatchPacer::Clock::now();
  EXPECT_EQ(pacer.wait_at(start), milliseconds(0));
  pacer.sent_at(start);
  // Each case counts from the batch sent at start. After 16000 us about 667 us of the frame
  // remain, which rounds up to 1 ms.
  const struct {
    microseconds after;
    milliseconds wait;
  } cases[] = {
      {microseconds(0), milliseconds(17)},     // 16.667 ms: a timer of 16 would fire before the frame is over
      {microseconds(16000), milliseconds(1)},
      {microseconds(16666), milliseconds(1)},
      {BatchPacer::kFrame, milliseconds(0)},
      {microseconds(40000), milliseconds(0)},  // a late flush goes at once, and does not make up for lost frames
  };
  for (const auto& c : cases) EXPECT_EQ(pacer.wait_at(start + c.after), c.wait) << c.after.count() << " us";
  // The next frame counts from the actual send. Frames fixed to start would end next at 50 ms and
  // give a wait of 10 ms here, not 17.
  pacer.sent_at(start + microseconds(40000));
  EXPECT_EQ(pacer.wait_at(start + microseconds(40000)), milliseconds(17));
}

// The value of pushed() at registration fixes which events an answer waits for. It runs inside the
// handed_over call that reaches that position, so events pushed later cannot delay it.
TEST(AfterEvents, AnAnswerWaitsForTheEventsSentBeforeItAndNoLonger) {
  vh::shell::EventQueue queue;
  vh::shell::AfterEvents after;
  std::vector<std::string> ran;
  // Nothing has been pushed yet, so the callback runs before run_after returns.
  after.run_after(queue.pushed(), [&] { ran.push_back("before any event"); });
  EXPECT_EQ(ran, std::vector<std::string>{"before any event"});

  queue.push("download-progress", 1);
  queue.push("install-status", "Extracting...");
  after.run_after(queue.pushed(), [&] { ran.push_back("answer of the install"); });
  queue.push("download-progress", 2);  // another command's event, sent after the answer was ready
  after.run_after(queue.pushed(), [&] { ran.push_back("answer of the other"); });

  // Batches of one separate the two events the first answer waits for, so handing over only the
  // first must not release it.
  auto first = queue.take(1);
  after.handed_over(first.last);
  EXPECT_EQ(ran.size(), 1u) << "the status event is still on its way";
  auto second = queue.take(1);
  EXPECT_EQ(events_of(second.script), json::parse(R"([["install-status","Extracting..."]])"));
  after.handed_over(second.last);
  EXPECT_EQ(ran.back(), "answer of the install");
  EXPECT_EQ(ran.size(), 2u);
  after.handed_over(queue.take(10).last);
  EXPECT_EQ(ran, (std::vector<std::string>{"before any event", "answer of the install", "answer of the other"}));
}
