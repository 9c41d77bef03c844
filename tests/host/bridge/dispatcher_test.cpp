// The dispatcher: routing by exact name, the argument error texts, and how task commands run and answer.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bridge/dispatcher.hpp"
#include "fake_shell.hpp"
#include "util/log.hpp"

namespace {

using nlohmann::json;
using vh::testing::FakeShell;
using vh::testing::RecordingReply;

/** Host operations that record what reached them, so a test can see whether a command ran and with what. */
struct Recorder {
  // Task commands call the operations from their own threads, so note() takes this lock. The tests
  // read the vectors without it, after the answer has arrived.
  std::mutex mutex;
  std::vector<std::string> calls;
  // Filled in step with calls: entry i here is the thread that made entry i there, so clear both
  // together.
  std::vector<std::thread::id> threads;

  void note(std::string call) {
    std::lock_guard lock(mutex);
    calls.push_back(std::move(call));
    threads.push_back(std::this_thread::get_id());
  }

  // The lambdas capture this, so the Recorder must outlive any dispatcher given the result. Each
  // call returns a fresh set, and several tests replace a single operation in their copy and keep
  // the others.
  vh::bridge::HostOperations operations() {
    vh::bridge::HostOperations ops;
    ops.open_url = [this](const std::string& url) -> vh::Result<void> {
      note("open_url " + url);
      return vh::success();
    };
    // One fixed title counts as installed, so a test can get both answers: "Installed Game" gives
    // true, "Other" gives false.
    ops.check_game_installed = [this](std::string_view name, const vh::platform::Folders&) {
      note("check " + std::string(name));
      return name == "Installed Game";
    };
    // Emits one event with an object and one with a plain string before it returns a default
    // JobResult, which the dispatcher answers with null. The task command test checks that both
    // events reach the shell in this order.
    ops.download_and_install_game = [this](vh::games::InstallJob& job, vh::EventSink& events) {
      note("install " + job.title() + " " + job.url());
      events.emit("download-progress", json{{"progress", 10}, {"total", 20}, {"gameName", job.title()}});
      events.emit("install-status", "Extracting...");
      return vh::games::JobResult{};
    };
    // Passes on the result of minimize, so a launch answers without an error only if the shell
    // accepted the request to minimize.
    ops.launch_game = [this](std::string_view name, const vh::platform::Folders&,
                             const vh::games::MinimizeWindow& minimize) -> vh::Result<void> {
      note("launch " + std::string(name));
      return minimize();
    };
    // Fails after noting the call. The accents and quotation marks in the text also show that an
    // error reaches the reply and the log unchanged.
    ops.uninstall_game = [this](std::string_view name, const vh::platform::Folders&) -> vh::Result<void> {
      note("uninstall " + std::string(name));
      return vh::make_error("Impossible de désinstaller « " + std::string(name) + " »");
    };
    // Two titles stand for the two kinds of interrupted work and any other for none. The page sees
    // these as "install", "uninstall" and null.
    ops.unfinished_work = [this](std::string_view name, const vh::platform::Folders&) {
      note("unfinished " + std::string(name));
      return name == "Cut Install" ? vh::games::Work::kInstall
             : name == "Cut Uninstall" ? vh::games::Work::kUninstall
                                       : vh::games::Work::kNone;
    };
    ops.open_folder = [this](const std::filesystem::path& folder) -> vh::Result<void> {
      note("open_folder " + folder.string());
      // Fails unless the folder already exists, so a command that opens a folder has to create it
      // before calling this.
      if (!std::filesystem::is_directory(folder)) return vh::make_error("no such folder");
      return vh::success();
    };
    return ops;
  }
};

// GoogleTest builds a new fixture for each test, so recorded calls, shell events and the install
// limit don't carry over from one test to the next.
class DispatcherTest : public ::testing::Test {
 protected:
  /** Dispatches on this thread (the test's UI thread), then runs posted work until the call is answered. */
  std::shared_ptr<RecordingReply> call(const std::string& command, const json& args) {
    auto reply = std::make_shared<RecordingReply>();
    dispatcher.dispatch(command, args, reply);
    // An EXPECT rather than an ASSERT, because ASSERT macros return without a value and can't be
    // used in a function that returns the reply. After a timeout the caller still gets the
    // unanswered reply.
    EXPECT_TRUE(shell.run_until([&] { return reply->answered(); })) << command << " was never answered";
    return reply;
  }

  FakeShell shell;
  Recorder recorder;
  // Declared last because it is built from the shell and the recorder. It is also destroyed first,
  // while the objects its operations point to still exist.
  vh::bridge::Dispatcher dispatcher{shell, recorder.operations()};
};

TEST_F(DispatcherTest, RoutesOnlyExactCommandNames) {
  // Near misses of real commands: other case, a space before or after, a longer name, hyphens or
  // camel case for underscores, and the empty name. Trimming, case folding or prefix matching
  // would let one of them through.
  for (const std::string name : {"Greet", "GREET", "greet ", " greet", "Open_url", "check_game_installed2",
                                 "launchGame", "", "download-and-install-game", "Cancel_install", "cancel-install"}) {
    // The arguments would satisfy greet, open_url, check_game_installed and launch_game, so a
    // loosely matched name would run a command instead of stopping at a missing key.
    auto reply = call(name, json{{"name", "x"}, {"gameName", "x"}, {"url", "https://a.test"}});
    EXPECT_EQ(reply->error, "Command " + name + " not found") << name;
  }
  EXPECT_TRUE(recorder.calls.empty());
}

TEST_F(DispatcherTest, GreetAnswersAtOnceOnTheCallingThreadWithTheName) {
  // Quotes, markup, an emoji, a backtick, a dollar sign and a backslash must come back unescaped.
  // For the empty name the search below succeeds on any string, so that case checks just that a
  // string is answered.
  for (const std::string name : {"Ada", "", "Zoë \"<b>\" 🎮", "a`b${c}\\n"}) {
    auto reply = std::make_shared<RecordingReply>();
    // Dispatches directly instead of through call(), which runs posted work until an answer comes
    // and would hide a greet that answered late.
    dispatcher.dispatch("greet", json{{"name", name}}, reply);
    ASSERT_TRUE(reply->answered()) << "greet must answer before dispatch returns";
    EXPECT_EQ(reply->answered_on, std::this_thread::get_id());
    // Stops the test here if there is no string value, since the next line dereferences it.
    ASSERT_TRUE(reply->value && reply->value->is_string());
    EXPECT_NE(reply->value->get<std::string>().find(name), std::string::npos);
  }
}

TEST_F(DispatcherTest, ArgumentErrorsHaveTheBridgeTextsAndRunNothing) {
  struct Case {
    std::string command;
    json args;
    std::string expected;
  };
  // The shared start of the messages: the key, then the command. What follows is either the
  // missing key or the JSON type that was found; a number or boolean is quoted with its value,
  // while null, sequences and maps are named by type alone.
  const std::string missing_game = "invalid args `gameName` for command `check_game_installed`: ";
  // A key in the wrong case ("GameName") and arguments that are null instead of an object both
  // count as a missing key. For the install command, each of the two keys is left out once, so
  // each must be checked.
  const std::vector<Case> cases = {
      {"check_game_installed", json::object(),
       missing_game + "command check_game_installed missing required key gameName"},
      {"check_game_installed", json{{"gameName", 5}}, missing_game + "invalid type: integer `5`, expected a string"},
      {"check_game_installed", json{{"gameName", -3}}, missing_game + "invalid type: integer `-3`, expected a string"},
      {"check_game_installed", json{{"gameName", 1.5}},
       missing_game + "invalid type: floating point `1.5`, expected a string"},
      {"check_game_installed", json{{"gameName", true}},
       missing_game + "invalid type: boolean `true`, expected a string"},
      {"check_game_installed", json{{"gameName", nullptr}}, missing_game + "invalid type: null, expected a string"},
      {"check_game_installed", json{{"gameName", json::array({"a"})}},
       missing_game + "invalid type: sequence, expected a string"},
      {"check_game_installed", json{{"gameName", json{{"a", 1}}}}, missing_game + "invalid type: map, expected a string"},
      {"check_game_installed", json{{"GameName", "A"}},
       missing_game + "command check_game_installed missing required key gameName"},
      {"check_game_installed", nullptr, missing_game + "command check_game_installed missing required key gameName"},
      {"open_url", json::object(), "invalid args `url` for command `open_url`: command open_url missing required key url"},
      {"greet", json{{"name", 7}}, "invalid args `name` for command `greet`: invalid type: integer `7`, expected a string"},
      {"download_and_install_game", json{{"gameName", "A"}},
       "invalid args `downloadUrl` for command `download_and_install_game`: "
       "command download_and_install_game missing required key downloadUrl"},
      {"download_and_install_game", json{{"downloadUrl", "https://a.test/a.zip"}},
       "invalid args `gameName` for command `download_and_install_game`: "
       "command download_and_install_game missing required key gameName"},
      {"launch_game", json{{"gameName", 0}},
       "invalid args `gameName` for command `launch_game`: invalid type: integer `0`, expected a string"},
      {"cancel_install", json{{"gameName", 5}},
       "invalid args `gameName` for command `cancel_install`: invalid type: integer `5`, expected a string"},
      {"cancel_install", json::object(),
       "invalid args `gameName` for command `cancel_install`: command cancel_install missing required key gameName"},
      {"uninstall_game", json::object(),
       "invalid args `gameName` for command `uninstall_game`: command uninstall_game missing required key gameName"},
  };
  for (const auto& c : cases) {
    auto reply = call(c.command, c.args);
    EXPECT_EQ(reply->error, c.expected) << c.command << " " << c.args.dump();
    // A bad argument must produce a single answer: an error followed by a second answer from the
    // command would make this 2.
    EXPECT_EQ(reply->answers, 1);
  }
  EXPECT_TRUE(recorder.calls.empty()) << "a command ran despite bad arguments";
}

TEST_F(DispatcherTest, ExtraKeysAreIgnored) {
  // "gamename" holds a number on purpose: if keys were matched without regard to case, it could
  // replace the valid title and cause a type error.
  auto reply = call("check_game_installed", json{{"gameName", "Installed Game"}, {"gamename", 1}, {"extra", {1, 2}}});
  EXPECT_EQ(reply->value, json(true));
  EXPECT_EQ(recorder.calls, std::vector<std::string>{"check Installed Game"});
}

TEST_F(DispatcherTest, TaskCommandsRunOffTheUiThreadAndAnswerOnIt) {
  struct Case {
    std::string command;
    json args;
    std::string expected_call;
    // Each case sets either value or error. Both are compared with the reply, so the unset one
    // also proves that the reply has none. json(nullptr) is a set value: a command that succeeds
    // with nothing to say answers null, which differs from no value.
    std::optional<json> value;
    std::optional<std::string> error;
  };
  const std::vector<Case> cases = {
      {"check_game_installed", json{{"gameName", "Installed Game"}}, "check Installed Game", json(true), {}},
      {"check_game_installed", json{{"gameName", "Other"}}, "check Other", json(false), {}},
      // Our own command beside the six: the install or uninstall a crash cut short, for a page that asks.
      {"get_unfinished_work", json{{"gameName", "Cut Install"}}, "unfinished Cut Install", json("install"), {}},
      {"get_unfinished_work", json{{"gameName", "Cut Uninstall"}}, "unfinished Cut Uninstall", json("uninstall"), {}},
      {"get_unfinished_work", json{{"gameName", "Other"}}, "unfinished Other", json(nullptr), {}},
      {"download_and_install_game", json{{"gameName", "G"}, {"downloadUrl", "https://s.test/g.zip"}},
       "install G https://s.test/g.zip", json(nullptr), {}},
      {"launch_game", json{{"gameName", "G"}}, "launch G", json(nullptr), {}},
      {"uninstall_game", json{{"gameName", "G"}}, "uninstall G", {}, "Impossible de désinstaller « G »"},
      {"open_url", json{{"url", "https://s.test/checkout"}}, "open_url https://s.test/checkout", json(nullptr), {}},
  };
  const auto ui_thread = std::this_thread::get_id();
  for (const auto& c : cases) {
    // The recorder is shared by all the cases, so it is emptied to leave one call and one thread
    // per case.
    recorder.calls.clear();
    recorder.threads.clear();
    auto reply = std::make_shared<RecordingReply>();
    dispatcher.dispatch(c.command, c.args, reply);
    ASSERT_TRUE(shell.run_until([&] { return reply->answered(); })) << c.command;
    EXPECT_EQ(recorder.calls, std::vector<std::string>{c.expected_call});
    // Guards the index on the next line: with no recorded thread, threads[0] would read past the
    // end.
    ASSERT_EQ(recorder.threads.size(), 1u);
    EXPECT_NE(recorder.threads[0], ui_thread) << c.command << " ran on the UI thread";
    // The work runs elsewhere, but the answer must come back on the thread that dispatched, here
    // the one that runs the shell's posted work.
    EXPECT_EQ(reply->answered_on, ui_thread) << c.command << " answered off the UI thread";
    EXPECT_EQ(reply->value, c.value) << c.command;
    EXPECT_EQ(reply->error, c.error) << c.command;
  }
  // What the game commands asked of the shell: events for the page (the job's own beside the install's), and
  // the window minimized on the UI thread.
  std::vector<std::pair<std::string, json>> events;
  for (const auto& event : shell.events()) {
    // An install-job event is reduced to its state; the others are compared whole.
    if (event.first == "install-job") events.emplace_back(event.first, event.second["state"]);
    else events.push_back(event);
  }
  // The job's state events enclose those of the operation: "downloading" comes before the
  // operation's first event and "done" after its last. Of the cases above, only the install emits
  // events through the recorder.
  const std::vector<std::pair<std::string, json>> expected = {
      {"install-job", "downloading"},
      {"download-progress", json{{"progress", 10}, {"total", 20}, {"gameName", "G"}}},
      {"install-status", "Extracting..."},
      {"install-job", "done"},
  };
  EXPECT_EQ(events, expected);
  ASSERT_TRUE(shell.run_until([&] { return shell.minimized == 1; }));
}

// Our own command beside the six: it answers whether a job of that title could be asked to stop, and the
// running job sees the request.
TEST_F(DispatcherTest, CancelInstallReachesTheRunningJobOfThatTitleOnly) {
  // Atomic because the job's thread sets it while the test's thread polls it.
  std::atomic<bool> running = false;
  auto ops = recorder.operations();
  ops.download_and_install_game = [&](vh::games::InstallJob& job, vh::EventSink&) {
    running = true;
    // wait_for gives false if no stop request comes within 20 seconds. The job then ends as a
    // success, and the check of the error text at the end fails instead of the test hanging.
    if (!job.stop_signal().wait_for(std::chrono::seconds(20))) return vh::games::JobResult{};
    return vh::games::JobResult{vh::games::JobEnding::kCancelled, vh::make_error("Installation annulée.")};
  };
  vh::bridge::Dispatcher installs(shell, ops);
  auto install = std::make_shared<RecordingReply>();
  installs.dispatch("download_and_install_game", json{{"gameName", "Running Game"}, {"downloadUrl", "https://a.test/r.zip"}},
                    install);
  // Waits up to 2000 times 10 ms, that is 20 seconds, for the job to begin. No posted work runs
  // here, so the install has to start without help from the UI thread.
  for (int i = 0; i < 2000 && !running; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(running);
  // "Other" goes first, while the job is still running: its false shows that the title was
  // compared. The matching title ends the job, so it must come last.
  for (const auto& [name, expected] : std::vector<std::pair<std::string, bool>>{{"Other", false}, {"Running Game", true}}) {
    auto reply = std::make_shared<RecordingReply>();
    installs.dispatch("cancel_install", json{{"gameName", name}}, reply);
    ASSERT_TRUE(shell.run_until([&] { return reply->answered(); }));
    EXPECT_EQ(reply->value, std::optional<json>(json(expected))) << name;
  }
  ASSERT_TRUE(shell.run_until([&] { return install->answered(); }));
  // The operation's own error text for a cancelled job becomes the error of the original install
  // call.
  EXPECT_EQ(install->error, "Installation annulée.");
}

// The queue's limit through the page's commands: a number from 1 to 3, anything else refused with one text.
TEST_F(DispatcherTest, TheInstallLimitIsANumberFromOneToThree) {
  const std::string refused = "La limite de téléchargements simultanés va de 1 à 3.";
  // A value means the limit is accepted and echoed; nullopt means it is refused. Refused are a
  // number in a string, both neighbours of the range (0 and 4), a fraction within it (1.5) and a
  // missing key.
  const std::vector<std::pair<json, std::optional<json>>> cases = {
      {json{{"limit", 2}}, json(2)},      {json{{"limit", "2"}}, std::nullopt}, {json{{"limit", 4}}, std::nullopt},
      {json{{"limit", 0}}, std::nullopt}, {json{{"limit", 1.5}}, std::nullopt}, {json::object(), std::nullopt},
  };
  for (const auto& [args, value] : cases) {
    auto reply = call("set_install_limit", args);
    if (value) EXPECT_EQ(reply->value, value) << args;
    else EXPECT_EQ(reply->error, refused) << args;
  }
  // Still 2 from the first case, so none of the refused calls after it changed the limit. This
  // relies on the accepted case running first.
  EXPECT_EQ(call("get_install_limit", json::object())->value, json(2));
  EXPECT_EQ(call("list_install_jobs", json::object())->value, json::array());
}

TEST_F(DispatcherTest, ManyCallsRunAtOnceWithoutQueueing) {
  // Every call blocks until all of them have started: this only finishes if none waits for another.
  constexpr int kCalls = 12;
  std::mutex mutex;
  std::condition_variable all_started;
  int started = 0;
  bool timed_out = false;
  auto ops = recorder.operations();
  // Each call adds itself and then sleeps, which frees the mutex for the next. The twelfth makes
  // the count equal kCalls and wakes the others. If calls ran one after another, the first would
  // wait its full 10 seconds with started at 1 and set timed_out.
  ops.check_game_installed = [&](std::string_view, const vh::platform::Folders&) {
    std::unique_lock lock(mutex);
    ++started;
    all_started.notify_all();
    if (!all_started.wait_for(lock, std::chrono::seconds(10), [&] { return started == kCalls; })) timed_out = true;
    return true;
  };
  vh::bridge::Dispatcher concurrent(shell, ops);
  std::vector<std::shared_ptr<RecordingReply>> replies;
  for (int i = 0; i < kCalls; ++i) {
    replies.push_back(std::make_shared<RecordingReply>());
    // All calls carry the same title, so this also shows that checks of one game don't wait for
    // each other.
    concurrent.dispatch("check_game_installed", json{{"gameName", "Same"}}, replies.back());
  }
  // Answers are delivered by work posted to this thread, so the shell must keep running until the
  // last reply has arrived, in whatever order they come.
  ASSERT_TRUE(shell.run_until([&] {
    for (const auto& reply : replies) {
      if (!reply->answered()) return false;
    }
    return true;
  }));
  EXPECT_FALSE(timed_out);
  for (const auto& reply : replies) EXPECT_EQ(reply->value, json(true));
}

TEST_F(DispatcherTest, ASecondInstallOfATitleStillInFlightIsRefusedAndStartsNothing) {
  std::mutex mutex;
  std::condition_variable changed;
  bool release = false;
  std::vector<std::string> started;
  auto ops = recorder.operations();
  ops.download_and_install_game = [&](vh::games::InstallJob& job, vh::EventSink&) {
    std::unique_lock lock(mutex);
    started.emplace_back(job.title());
    changed.notify_all();
    // Keeps the install in flight until the test sets release. Waiting gives up the mutex, so the
    // second install can record its start meanwhile. The 20 second cap lets the job end even if
    // the test stops early.
    changed.wait_for(lock, std::chrono::seconds(20), [&] { return release; });
    return vh::games::JobResult{};
  };
  vh::bridge::Dispatcher installs(shell, ops);
  // Two different titles have to be in flight at the same time below, so the queue needs room for
  // both.
  ASSERT_TRUE(installs.install_queue().set_limit(2));
  const auto install = [&](const std::string& title) {
    auto reply = std::make_shared<RecordingReply>();
    installs.dispatch("download_and_install_game",
                      json{{"gameName", title}, {"downloadUrl", "https://example.com/game.zip"}}, reply);
    return reply;
  };
  // Locks because the install threads append to started while this thread reads its size.
  const auto started_count = [&] {
    std::lock_guard lock(mutex);
    return started.size();
  };

  auto first = install("Space Game");
  auto other = install("Other Game");
  // Runs the shell in 10 ms steps until both installs have started. It stops early if the second
  // is answered, because that means it ended without waiting for release; the check below then
  // prints both errors.
  for (int i = 0; i < 2000 && started_count() < 2 && !other->answered(); ++i) {
    shell.run_until([] { return false; }, std::chrono::milliseconds(10));
  }
  ASSERT_EQ(started_count(), 2u) << first->error.value_or("") << " / " << other->error.value_or("");
  // The same title is refused at once while the first runs.
  auto refused = install("Space Game");
  ASSERT_TRUE(shell.run_until([&] { return refused->answered(); }));
  EXPECT_EQ(refused->error, "Une installation de Space Game est déjà en cours.");
  // The refusal came while both jobs were still held, so a count of 2 shows that the third request
  // never reached the operation.
  EXPECT_EQ(started_count(), 2u);
  EXPECT_FALSE(first->answered());

  {
    // Set under the lock, so a job that has just found release false can't miss the notification
    // before it goes to sleep.
    std::lock_guard lock(mutex);
    release = true;
  }
  changed.notify_all();
  ASSERT_TRUE(shell.run_until([&] { return first->answered() && other->answered(); }));
  EXPECT_EQ(first->value, json(nullptr));
  EXPECT_EQ(other->value, json(nullptr));

  // Once answered, the title is free again: a retry starts a new install.
  auto retry = install("Space Game");
  // release is still true, so the retry passes its wait at once and needs no further signal.
  ASSERT_TRUE(shell.run_until([&] { return retry->answered(); }));
  EXPECT_EQ(retry->value, json(nullptr));
  EXPECT_EQ(started_count(), 3u);
}

TEST_F(DispatcherTest, AFailedInstallFreesItsTitleToo) {
  auto ops = recorder.operations();
  ops.download_and_install_game = [](vh::games::InstallJob&, vh::EventSink&) {
    return vh::games::JobResult{vh::games::JobEnding::kFailedDownloading, vh::make_error("disk full")};
  };
  vh::bridge::Dispatcher installs(shell, ops);
  // The second attempt is the real check: if the failure had left the title taken, it would get
  // the "déjà en cours" refusal instead of "disk full".
  for (int attempt = 0; attempt < 2; ++attempt) {
    auto reply = std::make_shared<RecordingReply>();
    installs.dispatch("download_and_install_game",
                      json{{"gameName", "G"}, {"downloadUrl", "https://example.com/g.zip"}}, reply);
    ASSERT_TRUE(shell.run_until([&] { return reply->answered(); }));
    EXPECT_EQ(reply->error, "disk full") << "attempt " << attempt;
  }
}

TEST_F(DispatcherTest, AnOperationThatThrowsStillAnswersWithItsText) {
  auto ops = recorder.operations();
  // The return type is written out because a lambda whose body only throws would otherwise be
  // deduced to return void.
  ops.uninstall_game = [](std::string_view, const vh::platform::Folders&) -> vh::Result<void> {
    throw std::runtime_error("disk vanished");
  };
  vh::bridge::Dispatcher throwing(shell, ops);
  auto reply = std::make_shared<RecordingReply>();
  throwing.dispatch("uninstall_game", json{{"gameName", "G"}}, reply);
  // The exception is thrown during the task, so it must be caught there and turned into an answer;
  // otherwise the page would wait forever for its reply.
  ASSERT_TRUE(shell.run_until([&] { return reply->answered(); }));
  EXPECT_EQ(reply->error, "disk vanished");
}

}  // namespace

namespace {

/** XDG_STATE_HOME pointed at a fresh folder for one test, restored and removed after it. */
class StateHome {
 public:
  StateHome() {
    std::random_device random;
    folder_ = std::filesystem::temp_directory_path() / ("vh-dispatch-state-" + std::to_string(random()));
    // Copied into a string at once, since setenv may invalidate the pointer from getenv. saved_
    // stays empty if the variable was not set, which keeps that apart from a variable set to an
    // empty text.
    if (const char* value = std::getenv("XDG_STATE_HOME")) saved_ = value;
    // The environment belongs to the whole process, so this affects whatever reads the variable
    // until the destructor runs. The last argument makes it replace an existing value.
    setenv("XDG_STATE_HOME", folder_.c_str(), 1);
  }
  ~StateHome() {
    // Puts the old value back, or removes the variable if there was none.
    saved_ ? setenv("XDG_STATE_HOME", saved_->c_str(), 1) : unsetenv("XDG_STATE_HOME");
    std::error_code ignored;
    // The overload with an error code doesn't throw on a file system error, and a missing folder
    // is no error, so cleaning up can't disturb the test's result.
    std::filesystem::remove_all(folder_, ignored);
  }
  const std::filesystem::path& folder() const { return folder_; }

 private:
  std::filesystem::path folder_;
  std::optional<std::string> saved_;
};

TEST_F(DispatcherTest, OpenLogFolderOpensTheHostsOwnLogFolderWhateverThePageSends) {
  StateHome state;
  const std::filesystem::path logs = state.folder() / "varnholt-launcher";
  // The second set of arguments names other folders. Both calls must open the same log folder, so
  // neither key may have any effect.
  for (const json& args : {json::object(), json{{"path", "/etc"}, {"folder", "/"}}}) {
    auto reply = call("open_log_folder", args);
    EXPECT_EQ(reply->value, json(nullptr)) << reply->error.value_or("");
  }
  // Neither the test nor StateHome creates this folder, so its existence shows that the command
  // did.
  EXPECT_TRUE(std::filesystem::is_directory(logs));
  EXPECT_EQ(recorder.calls, (std::vector<std::string>{"open_folder " + logs.string(), "open_folder " + logs.string()}));
}

TEST_F(DispatcherTest, EveryAnswerLeavesOneLogLineWithTitleOutcomeAndTimeButNoOtherArgument) {
  StateHome state;
  const std::filesystem::path file = state.folder() / "launcher.log";
  // Starts the log in a file of the test's own, so that it holds the lines of the six calls below
  // and nothing from earlier tests.
  vh::log::start(file);
  call("check_game_installed", json{{"gameName", "Installed Game"}});
  call("download_and_install_game",
       json{{"gameName", "Nebula Drift"}, {"downloadUrl", "https://cdn.test/nd.zip?token=s3cr3t"}});
  call("uninstall_game", json{{"gameName", "Iron Hollow"}});
  call("open_url", json{{"url", "https://a.test/page?session=abc123"}});
  // Without a title in the arguments, the log line has the command name alone, followed by the
  // argument error.
  call("launch_game", json::object());
  call("no_such_command", json::object());
  // Lines may still be waiting to be written, so this has to come before the file is read.
  vh::log::flush();

  std::ifstream in(file);
  std::vector<std::string> events;
  // Drops the start of each line up to its first space, which changes from run to run. A line
  // without a space is kept whole, because npos + 1 is 0.
  for (std::string line; std::getline(in, line);) events.push_back(line.substr(line.find(' ') + 1));
  // These are the beginnings of the lines; the time that follows varies. A boolean answer is
  // written after "ok", as in "ok true", while a null answer leaves "ok" alone.
  const std::vector<std::string> expected = {
      "command check_game_installed \"Installed Game\": ok true",
      "command download_and_install_game \"Nebula Drift\": ok",
      "command uninstall_game \"Iron Hollow\": failed: Impossible de désinstaller « Iron Hollow »",
      "command open_url: ok",
      "command launch_game: failed: invalid args `gameName` for command `launch_game`: command launch_game missing "
      "required key gameName",
      "command no_such_command: failed: Command no_such_command not found",
  };
  // The loop indexes both lists with the same i, so the test must stop here if a command left no
  // line or more than one.
  ASSERT_EQ(events.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(events[i].substr(0, expected[i].size()), expected[i]);
    // Something must follow the expected text and end in " ms)", so a line without its duration
    // fails even if the rest matches.
    EXPECT_TRUE(events[i].size() > expected[i].size() && events[i].ends_with(" ms)")) << events[i];
    // The query strings of the two URLs sent above must not appear in any line, including those of
    // other commands.
    EXPECT_EQ(events[i].find("s3cr3t"), std::string::npos);
    EXPECT_EQ(events[i].find("abc123"), std::string::npos);
  }
}

}  // namespace
