// A shell without a window: posted work waits until the test runs it, events are recorded.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "shell/shell.hpp"

namespace vh::testing {

class FakeShell final : public shell::Shell {
 public:
  Result<void> run(const shell::ApplicationContext&) override { return make_error("a fake shell has no window"); }
  void load_stored_page() override {}
  void evaluate_script(const std::string&) override {}

  void post_to_ui_thread(std::function<void()> work) override {
    std::lock_guard lock(mutex_);
    posted_.push_back(std::move(work));
    changed_.notify_all();
  }

  // Events are recorded as they are emitted: nothing is ever waiting to be handed over.
  void post_after_events(std::function<void()> work) override { post_to_ui_thread(std::move(work)); }

  Result<void> minimize_window() override {
    ++minimized;
    return success();
  }
  void present_window() override {}

  void emit(std::string_view name, const nlohmann::json& payload) override {
    std::lock_guard lock(mutex_);
    events_.emplace_back(std::string(name), payload);
  }

  /** Runs posted work on this (the "UI") thread until `done()` holds; false when it did not within `limit`. */
  bool run_until(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
      std::function<void()> work;
      {
        std::unique_lock lock(mutex_);
        if (!changed_.wait_until(lock, deadline, [&] { return !posted_.empty(); })) return false;
        work = std::move(posted_.front());
        posted_.pop_front();
      }
      work();
    }
    return true;
  }

  std::vector<std::pair<std::string, nlohmann::json>> events() {
    std::lock_guard lock(mutex_);
    return events_;
  }

  int minimized = 0;

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::function<void()>> posted_;
  std::vector<std::pair<std::string, nlohmann::json>> events_;
};

/** Records the one answer and the thread it was given on. */
class RecordingReply final : public shell::CommandReply {
 public:
  void resolve(const nlohmann::json& value) override { answer(value, std::nullopt); }
  void reject(const std::string& message) override { answer(std::nullopt, message); }

  bool answered() const { return answers > 0; }

  std::optional<nlohmann::json> value;
  std::optional<std::string> error;
  int answers = 0;
  std::thread::id answered_on;

 private:
  void answer(std::optional<nlohmann::json> v, std::optional<std::string> e) {
    value = std::move(v);
    error = std::move(e);
    ++answers;
    answered_on = std::this_thread::get_id();
  }
};

}  // namespace vh::testing
