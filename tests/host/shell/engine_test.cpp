// The engine against a recording back-end: what the page's messages lead to, where the view may go, what a
// process ending does, and how events and answers meet (order, a crash in a batch, a foreign document, a reload).
#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "shell/engine.hpp"
#include "shell/page_policy.hpp"

namespace {

using nlohmann::json;
using vh::shell::ApplicationContext;
using vh::shell::CommandReply;
using vh::shell::Engine;
using vh::shell::PageMessage;
using vh::shell::ViewProcessEnd;

// The scheme, host and page are the ones the back-end puts in its context, so this address counts
// as the application's own document.
constexpr char kPage[] = "app://main/index.html";

/** A back-end whose UI thread, scripts, timer and window the test drives and watches. */
class RecordingBackEnd final : public Engine {
 public:
  // The lambda only captures `this`. The member `clock` is initialised after the base class, so
  // the function must not be called before the base constructor has returned.
  RecordingBackEnd() : Engine([this] { return clock; }) {
    context_.origin_scheme = "app";
    context_.origin_host = "main";
    context_.window.page = "/index.html";
    use_context(context_);
  }

  using Engine::on_load_ended;
  using Engine::on_navigation;
  using Engine::on_page_message;
  using Engine::on_process_ended;
  using Engine::on_reload_chosen;
  using Engine::on_view_ready;

  vh::Result<void> run(const ApplicationContext&) override { return vh::success(); }
  void load_stored_page() override { ++loads; }
  void evaluate_script(const std::string&) override {}
  void post_to_ui_thread(std::function<void()> work) override { posted.push_back(std::move(work)); }
  vh::Result<void> minimize_window() override { return vh::success(); }
  void present_window() override {}

  std::string shown_address() override { return shown; }
  // The script is recorded and not run. Its end callback waits in `running`, so for the engine the
  // batch stays in the page until the test calls `end_script`.
  bool run_in_page(const std::string& script, std::function<void()> ended) override {
    scripts.push_back(script);
    running.push_back(std::move(ended));
    return true;
  }
  // The delay is ignored: `settle` decides when the timer fires. There is one slot, so a new timer
  // takes the place of the old one.
  bool set_timer(std::chrono::milliseconds, std::function<void()> fire) override {
    timer = std::move(fire);
    return true;
  }
  void cancel_timer() override { timer = nullptr; }
  void show_notice(bool shown_now) override { notices.push_back(shown_now); }
  void close_with_failure(std::string message) override { failures.push_back(std::move(message)); }
  void remake_view() override { ++remakes; }
  // Parsing the text makes the tests compare values, whatever order the engine writes the keys in.
  void send_message(const std::string& text) override { messages.push_back(json::parse(text)); }

  /** Runs what was posted, and what that posts, until the UI thread is idle (and the pacing timer with it). */
  void settle() {
    // The limit stops work that keeps posting itself from hanging the test. Posted work goes
    // before the timer, which fires only when the queue is empty.
    for (int i = 0; i < 1000; ++i) {
      if (!posted.empty()) {
        // The work is taken out of the queue before it runs, because running it may post more.
        auto work = std::move(posted.front());
        posted.pop_front();
        work();
      } else if (timer) {
        // The clock moves before the timer fires, so the engine finds a second gone by without the
        // test waiting for it.
        clock += std::chrono::seconds(1);
        // The slot is emptied first, so a timer set by the callback itself is kept.
        std::exchange(timer, nullptr)();
      } else {
        return;
      }
    }
  }
  /** The oldest script in the page ends. */
  void end_script() {
    ASSERT_FALSE(running.empty());
    // Callbacks end in the order the scripts were started. One left over from a lost page
    // therefore comes before those of the new page.
    auto ended = std::move(running.front());
    running.pop_front();
    ended();
  }

  std::string shown = kPage;
  vh::shell::EventPump::Clock::time_point clock{};
  int loads = 0;
  int remakes = 0;
  std::deque<std::function<void()>> posted;
  std::vector<std::string> scripts;
  std::deque<std::function<void()>> running;
  std::function<void()> timer;
  std::vector<bool> notices;
  std::vector<std::string> failures;
  std::vector<json> messages;

 private:
  ApplicationContext context_;
};

// The message goes through the engine's own decoder, so these tests start from the same form as a
// message from the page.
PageMessage command(std::int64_t id, std::string document, std::string name) {
  return vh::shell::decode_parsed_message(json{{"id", id}, {"document", document}, {"command", name}});
}

/** A command handler that answers every command with its name once the events before it were handed over. */
void answer_after_events(RecordingBackEnd& shell) {
  shell.set_command_handler([&shell](const std::string& name, const json&, std::shared_ptr<CommandReply> reply) {
    // The reply is captured by value, so it stays alive until the events before it are through.
    shell.post_after_events([name, reply] { reply->resolve(name); });
  });
}

/** The link handler's addresses, as they arrive on the engine's link thread. */
class OpenedLinks {
 public:
  void attach(Engine& shell) {
    shell.set_link_handler([this](const std::string& url) {
      std::lock_guard lock(mutex_);
      urls_.push_back(url);
      arrived_.notify_all();
    });
  }
  // The condition also covers links that arrived before the wait began. After ten seconds it
  // returns what there is, so a missing link shows up as a failed comparison and not as a hang.
  std::vector<std::string> wait_for(std::size_t count) {
    std::unique_lock lock(mutex_);
    arrived_.wait_for(lock, std::chrono::seconds(10), [&] { return urls_.size() >= count; });
    return urls_;
  }

 private:
  // Guards `urls_`, which the link thread fills while the test's thread reads it.
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::vector<std::string> urls_;
};

// Nothing is sent before `settle`, so both events share one script although the command came
// between them. The answer is then held until that script has ended, and not merely until it was
// started.
TEST(Engine, AnAnswerReachesThePageOnlyAfterTheEventsEmittedBeforeIt) {
  RecordingBackEnd shell;
  answer_after_events(shell);
  shell.emit("first", 1);
  shell.on_page_message(command(1, "k", "greet"), true);
  shell.emit("second", 2);
  shell.settle();
  ASSERT_EQ(shell.scripts.size(), 1u);
  EXPECT_LT(shell.scripts[0].find("first"), shell.scripts[0].find("second"));
  EXPECT_TRUE(shell.messages.empty()) << "answered while its events were still in the page";
  shell.end_script();
  shell.settle();
  EXPECT_EQ(shell.messages, (std::vector<json>{{{"id", 1}, {"document", "k"}, {"ok", true}, {"value", "greet"}}}));
  // Every batch checks at its run that the document is still ours.
  EXPECT_EQ(shell.scripts[0].rfind("if (location.origin === \"app://main\") ", 0), 0u);
}

TEST(Engine, ACrashInTheMiddleOfABatchHoldsNothingBackAndTheReloadedPageGetsOnlyNewEvents) {
  RecordingBackEnd shell;
  answer_after_events(shell);
  shell.on_load_ended(true);
  shell.emit("before", 1);
  shell.settle();
  ASSERT_EQ(shell.scripts.size(), 1u);  // in the page when its process ends
  bool answered = false;
  // This waits behind the batch already in the page. That batch never reports its end before the
  // crash, so only the handling of the crash can release it.
  shell.post_after_events([&] { answered = true; });
  shell.on_process_ended(ViewProcessEnd::page_renderer, "the web page process");
  shell.emit("during", 2);
  shell.on_page_message(command(2, "k", "greet"), true);
  shell.settle();
  EXPECT_TRUE(answered) << "the batch lost with the page held the answer back";
  EXPECT_EQ(shell.notices, std::vector<bool>{true});
  EXPECT_EQ(shell.scripts.size(), 1u) << "an event went to the notice";
  EXPECT_TRUE(shell.messages.empty()) << "an answer went to a page that is gone";

  // Choosing the reload takes the notice away and loads the stored page again. Events emitted
  // while the notice was up are not kept for the new page.
  shell.on_reload_chosen();
  EXPECT_EQ(shell.notices, (std::vector<bool>{true, false}));
  EXPECT_EQ(shell.loads, 1);
  // The lost batch's end may never come: the new page's events must not wait for it.
  shell.emit("after", 3);
  shell.settle();
  ASSERT_EQ(shell.scripts.size(), 2u);
  EXPECT_NE(shell.scripts[1].find("after"), std::string::npos);
  EXPECT_EQ(shell.scripts[1].find("during"), std::string::npos);
  EXPECT_EQ(shell.scripts[1].find("before"), std::string::npos);
  // Should it come late after all, it counts for nothing: the new batch is still the one in the page.
  shell.end_script();
  // The callback just run was that of the "before" batch, still first in `running`. Had the engine
  // taken it for the end of the "after" batch, "later" would go out at once as a third script.
  shell.emit("later", 4);
  shell.settle();
  EXPECT_EQ(shell.scripts.size(), 2u);
}

TEST(Engine, EventsForAForeignDocumentAreDroppedWithoutHoldingAnswersAndTheFlushGoesOnAfterwards) {
  RecordingBackEnd shell;
  answer_after_events(shell);
  // The view now shows another origin, so the event must not be run there. Its batch is dropped,
  // and the answer behind it still goes out because there is no script left to wait for.
  shell.shown = "https://elsewhere.test/";
  shell.emit("lost", 1);
  shell.on_page_message(command(4, "k", "greet"), true);
  shell.settle();
  EXPECT_TRUE(shell.scripts.empty());
  EXPECT_EQ(shell.messages.size(), 1u);
  shell.shown = kPage;
  // From here the view shows our page again. The new batch must hold "kept" without "lost", and
  // the second answer waits for the end of that batch, so the count stays at one until
  // `end_script`.
  shell.on_view_ready();
  shell.emit("kept", 2);
  shell.on_page_message(command(5, "k", "greet"), true);
  shell.settle();
  ASSERT_EQ(shell.scripts.size(), 1u);
  EXPECT_EQ(shell.scripts[0].find("lost"), std::string::npos);
  EXPECT_EQ(shell.messages.size(), 1u);
  shell.end_script();
  shell.settle();
  EXPECT_EQ(shell.messages.size(), 2u);
}

TEST(Engine, AnswersAfterAReloadCarryTheDocumentThatAsked) {
  RecordingBackEnd shell;
  std::vector<std::shared_ptr<CommandReply>> waiting;
  shell.set_command_handler(
      [&](const std::string&, const json&, std::shared_ptr<CommandReply> reply) { waiting.push_back(reply); });
  shell.on_page_message(command(1, "old", "slow"), true);
  shell.on_page_message(command(1, "new", "slow"), true);  // the next document numbers from 1 again
  // Both questions have the id 1, and they are answered in reverse order. Only the document name
  // stored with each reply tells the page which one is meant. The answers appear without `settle`,
  // so resolving a reply sends it directly.
  waiting[1]->resolve("for new");
  waiting[0]->resolve("for old");
  EXPECT_EQ(shell.messages, (std::vector<json>{{{"id", 1}, {"document", "new"}, {"ok", true}, {"value", "for new"}},
                                               {{"id", 1}, {"document", "old"}, {"ok", true}, {"value", "for old"}}}));
}

// Each row gives a raw message, whether it came from our page, and the exact answers expected. A
// foreign message without an id gets none, as there is nothing to address an answer to. The
// refusals to a foreign caller and to an invalid command carry no document, unlike the answer to a
// good one.
TEST(Engine, WhatThePagesMessagesLeadTo) {
  const std::string refusal(vh::shell::kForeignCallerRefusal);
  const std::string invalid(vh::shell::kInvalidInvocation);
  struct Case {
    const char* what;
    std::string message;
    bool from_page;
    bool with_handler;
    bool reaches_handler;
    std::vector<json> answers;
  };
  const std::vector<Case> cases = {
      {"a command of our page", R"({"id":3,"document":"d","command":"greet"})", true, true, true,
       {{{"id", 3}, {"document", "d"}, {"ok", true}, {"value", "greet"}}}},
      {"a foreign document's command", R"({"id":3,"command":"greet"})", false, true, false,
       {{{"id", 3}, {"ok", false}, {"error", refusal}}}},
      {"a foreign document's message without an id", R"({"command":"greet"})", false, true, false, {}},
      {"an invalid command", R"({"id":4,"command":7})", true, true, false, {{{"id", 4}, {"ok", false}, {"error", invalid}}}},
      {"no handler yet", R"({"id":5,"command":"greet"})", true, false, false,
       {{{"id", 5}, {"ok", false}, {"error", "no command handler"}}}},
      {"a handler that drops the reply", R"({"id":6,"command":"drop"})", true, true, true,
       {{{"id", 6}, {"ok", false}, {"error", "the command ended without an answer"}}}},
  };
  for (const Case& c : cases) {
    RecordingBackEnd shell;
    bool called = false;
    if (c.with_handler) {
      shell.set_command_handler([&](const std::string& name, const json&, std::shared_ptr<CommandReply> reply) {
        called = true;
        // For "drop" the handler returns without resolving, which lets go of the last shared
        // reply. The error answer is sent at that point, so the page is not left waiting.
        if (name != "drop") reply->resolve(name);
      });
    }
    shell.on_page_message(vh::shell::decode_page_message(c.message), c.from_page);
    EXPECT_EQ(shell.messages, c.answers) << c.what;
    EXPECT_EQ(called, c.reaches_handler) << c.what;
  }
}

// Our own page may go on loading in the view, but not in a new window. Web addresses leave the
// view and go to the link handler, while the file and javascript targets are stopped and opened
// nowhere.
TEST(Engine, LinksAndNavigationsFollowTheOneRuleAndOpenInOrderOffTheUiThread) {
  RecordingBackEnd shell;
  OpenedLinks opened;
  opened.attach(shell);
  struct Case {
    const char* target;
    bool new_window;
    bool goes_on;
  };
  const Case cases[] = {
      {"app://main/index.html?x=1", false, true},  {"app://main/index.html", true, false},
      {"https://example.test/one", false, false},  {"file:///etc/passwd", false, false},
      {"http://example.test/two", true, false},    {"javascript:alert(1)", true, false},
  };
  for (const Case& c : cases) EXPECT_EQ(shell.on_navigation(c.target, c.new_window), c.goes_on) << c.target;
  shell.on_page_message(vh::shell::decode_page_message(R"({"openLink":"https://example.test/three"})"), true);
  shell.on_page_message(vh::shell::decode_page_message(R"({"openLink":"https://example.test/foreign"})"), false);
  shell.on_page_message(vh::shell::decode_page_message(R"({"openLink":"https://example.test/four"})"), true);
  // The foreign document's link was sent before "four". Links arrive in order, so if it had been
  // let through it would stand in fourth place and this comparison would fail.
  EXPECT_EQ(opened.wait_for(4), (std::vector<std::string>{"https://example.test/one", "http://example.test/two",
                                                           "https://example.test/three", "https://example.test/four"}));
}

// What happens depends on which process ended and on whether any load had succeeded. After a page
// was shown, a lost renderer brings the notice and a lost browser process makes the view again.
// Before that, either one closes with a failure. The end of another kind of process leads to
// nothing.
TEST(Engine, AProcessEndingOffersAReloadRemakesTheViewOrEndsTheStartByWhetherAPageWasEverShown) {
  struct Case {
    ViewProcessEnd ended;
    std::vector<bool> loads;  // how each load of the view ended before the process did
    std::vector<bool> notices;
    int remakes;
    std::vector<std::string> failures;
  };
  const std::string early = "the process ended before the page loaded";
  const std::vector<Case> cases = {
      {ViewProcessEnd::page_renderer, {true}, {true}, 0, {}},
      {ViewProcessEnd::page_renderer, {false, true}, {true}, 0, {}},
      {ViewProcessEnd::page_renderer, {}, {}, 0, {early}},
      {ViewProcessEnd::page_renderer, {false}, {}, 0, {early}},  // a load that failed showed nothing
      {ViewProcessEnd::browser, {true}, {}, 1, {}},
      {ViewProcessEnd::browser, {false}, {}, 0, {early}},
      {ViewProcessEnd::other, {}, {}, 0, {}},
  };
  for (const Case& c : cases) {
    RecordingBackEnd shell;
    // One success is enough: {false, true} counts as shown, {false} does not.
    for (bool succeeded : c.loads) shell.on_load_ended(succeeded);
    shell.on_process_ended(c.ended, "the process");
    shell.settle();
    EXPECT_EQ(shell.notices, c.notices);
    EXPECT_EQ(shell.remakes, c.remakes);
    EXPECT_EQ(shell.failures, c.failures);
  }
  // A view made again counts afresh: its browser ending before it showed the page ends the start.
  RecordingBackEnd shell;
  shell.on_load_ended(true);
  shell.on_process_ended(ViewProcessEnd::browser, "the browser process");
  // The first ending made the view again and forgot the page shown before, so this one counts as a
  // failed start and not as a second remake. The detail is added to the message after a colon.
  shell.on_process_ended(ViewProcessEnd::browser, "the browser process", "it crashed");
  shell.settle();
  EXPECT_EQ(shell.remakes, 1);
  EXPECT_EQ(shell.failures, std::vector<std::string>{"the browser process ended before the page loaded: it crashed"});
}

}  // namespace
