// The bridge's rules, the same for every web view; the back-ends only carry them out.
#include "shell/engine.hpp"

#include <utility>

#include "shell/page_policy.hpp"
#include "util/log.hpp"

namespace vh::shell {

/** What the event pump needs, from the back-end and the engine's own state. */
class Engine::PumpView final : public EventPump::View {
 public:
  explicit PumpView(Engine& engine) : engine_(engine) {}
  void post(std::function<void()> work) override { engine_.post_to_ui_thread(std::move(work)); }
  // Events are for our page only: not for the notice, nor for a document of another origin in the view.
  bool page_ready() override { return !engine_.notice_shown_ && engine_.shows_page(); }
  bool run_script(const std::string& script, std::function<void()> ended) override {
    // The document may change between this call and the script's run: the script checks once more there.
    const std::string guarded =
        "if (location.origin === " + nlohmann::json(engine_.context().origin()).dump() + ") " + script;
    return engine_.run_in_page(guarded, std::move(ended));
  }
  bool set_timer(std::chrono::milliseconds wait, std::function<void()> fire) override {
    return engine_.set_timer(wait, std::move(fire));
  }
  void cancel_timer() override { engine_.cancel_timer(); }

 private:
  Engine& engine_;
};

/** A command answered by a message to the page, by the request id and document key it came with. */
class Engine::MessageReply final : public CommandReply {
 public:
  MessageReply(Engine& engine, std::int64_t id, std::string document)
      : engine_(engine), id_(id), document_(std::move(document)) {}
  ~MessageReply() override { reject("the command ended without an answer"); }
  void resolve(const nlohmann::json& value) override {
    if (!std::exchange(answered_, true)) send(encode_success(id_, document_, value));
  }
  void reject(const std::string& message) override {
    if (!std::exchange(answered_, true)) send(encode_failure(id_, document_, message));
  }

 private:
  // With the notice up there is no document of ours to answer; the one loaded next has calls of its own.
  void send(const std::string& json) {
    if (!engine_.notice_shown_) engine_.send_message(json);
  }

  Engine& engine_;
  std::int64_t id_;
  std::string document_;  // the key of the document that asked
  bool answered_ = false;
};

Engine::Engine(std::function<EventPump::Clock::time_point()> now)
    : pump_view_(std::make_unique<PumpView>(*this)), events_(*pump_view_, std::move(now)) {}

Engine::~Engine() {
  {
    std::lock_guard lock(links_mutex_);
    links_ending_ = true;
  }
  links_waiting_.notify_one();
  if (link_thread_.joinable()) link_thread_.join();
}

void Engine::on_page_message(const PageMessage& message, bool from_page, std::shared_ptr<CommandReply> reply) {
  if (!reply && message.id) reply = std::make_shared<MessageReply>(*this, *message.id, message.document);
  if (!from_page) {
    // A frame or document that is not our page drives nothing; a caller waiting for an answer hears why.
    vh::log::line(refused_caller_line(message.command));
    if (reply) reply->reject(std::string(kForeignCallerRefusal));
    return;
  }
  switch (message.kind) {
    case PageMessage::Kind::open_link:
      open_link(message.url);
      if (reply) reply->resolve(nullptr);
      break;
    case PageMessage::Kind::command:
      if (command_handler_) {
        command_handler_(message.command, message.args, std::move(reply));
      } else if (reply) {
        reply->reject("no command handler");
      }
      break;
    case PageMessage::Kind::invalid:
      if (reply) reply->reject(std::string(kInvalidInvocation));
      break;
  }
}

bool Engine::on_navigation(const std::string& target, bool new_window) {
  // No second window ever: a new-window request of our origin opens nothing.
  switch (decide_navigation(context().origin(), target)) {
    case NavigationDecision::allow:
      return !new_window;
    case NavigationDecision::open_in_browser:
      open_link(target);
      return false;
    case NavigationDecision::drop:
      return false;
  }
  return false;
}

PageResponse Engine::on_page_request(std::string_view url) const {
  return answer_page_request(context_->assets, context_->origin(), url);
}

void Engine::on_load_ended(bool succeeded) { page_loaded_ = page_loaded_ || succeeded; }

void Engine::on_process_ended(ViewProcessEnd ended, const std::string& what, const std::string& why) {
  if (ended != ViewProcessEnd::other) {
    vh::log::line("page crash: " + what + " ended" + (why.empty() ? std::string() : " (" + why + ")"));
  }
  switch (on_view_process_end(ended, page_loaded_)) {
    case ViewFailureAction::ignore:
      return;
    case ViewFailureAction::offer_reload:
      // The document is gone, and with it the batch in the page, whose end may never be reported.
      events_.page_gone();
      notice_shown_ = true;
      show_notice(true);
      return;
    case ViewFailureAction::remake_view:
      events_.page_gone();
      page_loaded_ = false;  // a view made again counts afresh
      remake_view();
      return;
    case ViewFailureAction::fail_start: {
      // Never from inside the web view's own callback: the view is torn down once it has returned.
      std::string message = what + " ended before the page loaded" + (why.empty() ? std::string() : ": " + why);
      post_to_ui_thread([this, message = std::move(message)]() mutable { close_with_failure(std::move(message)); });
      return;
    }
  }
}

void Engine::on_reload_chosen() {
  notice_shown_ = false;
  show_notice(false);
  load_stored_page();
}

void Engine::on_view_ready() { events_.flush(); }

bool Engine::shows_page() { return is_page_origin(context().origin(), shown_address()); }

void Engine::open_link(std::string url) {
  if (!link_handler_) return;
  {
    std::lock_guard lock(links_mutex_);
    links_.push_back(std::move(url));
    if (!link_thread_.joinable()) link_thread_ = std::thread([this] { open_links(); });
  }
  links_waiting_.notify_one();
}

void Engine::open_links() {
  for (;;) {
    std::string url;
    {
      std::unique_lock lock(links_mutex_);
      links_waiting_.wait(lock, [this] { return links_ending_ || !links_.empty(); });
      if (links_.empty()) return;
      url = std::move(links_.front());
      links_.pop_front();
    }
    link_handler_(url);
  }
}

}  // namespace vh::shell
