// The installs running in this process, by game title, so that one can be asked to stop.
#include "games/install_registry.hpp"

#include "util/text.hpp"

namespace vh::games {

// Keeps two tables under one registry mutex: the titles that are claimed and the installs that are
// running. Entering an install creates a stop signal held both by its table row and by the entry
// handed back, so a cancel by title reaches the install through the signal it polls or sleeps on.
// Claims and entries undo themselves on destruction, which takes the same mutex.
void CancelSignal::cancel() {
  {
    std::lock_guard lock(mutex_);
    cancelled_ = true;
  }
  // The flag was set under the lock, so a waiter cannot miss it between its check and its sleep.
  changed_.notify_all();
}

bool CancelSignal::cancelled() const {
  std::lock_guard lock(mutex_);
  return cancelled_;
}

bool CancelSignal::wait_for(std::chrono::milliseconds duration) const {
  std::unique_lock lock(mutex_);
  // The condition is tested before sleeping, so a signal given earlier returns true at once; a
  // timeout returns false if the flag is still unset.
  return changed_.wait_for(lock, duration, [this] { return cancelled_; });
}

InstallRegistry::Claim::~Claim() {
  std::lock_guard lock(registry_.mutex_);
  registry_.claimed_.erase(key_);
}

std::unique_ptr<InstallRegistry::Claim> InstallRegistry::try_claim(std::string_view title) {
  std::string key = fold_ascii(title);
  std::lock_guard lock(mutex_);
  // Test and claim are one insert under the lock: of two callers racing for a title, one gets the
  // claim and the other null.
  if (!claimed_.insert(key).second) return nullptr;
  return std::make_unique<Claim>(*this, std::move(key));
}

bool InstallRegistry::claimed(std::string_view title) const {
  const std::string key = fold_ascii(title);
  std::lock_guard lock(mutex_);
  return claimed_.count(key) > 0;
}

InstallRegistry::Entry::Entry(InstallRegistry& registry, std::string title, std::shared_ptr<CancelSignal> signal)
    : registry_(registry), title_(std::move(title)), signal_(std::move(signal)) {}

InstallRegistry::Entry::~Entry() { registry_.leave(title_, signal_.get()); }

void InstallRegistry::Entry::stop_accepting_cancel() { registry_.refuse_cancel(title_, signal_.get()); }

std::unique_ptr<InstallRegistry::Entry> InstallRegistry::enter(std::string_view title) {
  auto signal = std::make_shared<CancelSignal>();
  {
    std::lock_guard lock(mutex_);
    running_.emplace(std::string(title), Running{signal, true});
  }
  return std::make_unique<Entry>(*this, std::string(title), std::move(signal));
}

bool InstallRegistry::cancel(std::string_view title) {
  std::lock_guard lock(mutex_);
  bool asked = false;
  const auto [first, last] = running_.equal_range(title);
  for (auto it = first; it != last; ++it) {
    if (!it->second.accepts_cancel) continue;
    // Takes the signal's own mutex while the registry's is held; keep that order.
    it->second.signal->cancel();
    asked = true;
  }
  return asked;
}

std::size_t InstallRegistry::running(std::string_view title) const {
  std::lock_guard lock(mutex_);
  const auto [first, last] = running_.equal_range(title);
  return static_cast<std::size_t>(std::distance(first, last));
}

void InstallRegistry::leave(const std::string& title, const CancelSignal* signal) {
  std::lock_guard lock(mutex_);
  const auto [first, last] = running_.equal_range(title);
  for (auto it = first; it != last; ++it) {
    // Several installs may share a title, so the signal's address picks out the right row.
    if (it->second.signal.get() == signal) {
      running_.erase(it);
      return;
    }
  }
}

// Shares the mutex with cancel(), so a request either set the signal before this or finds the row
// closed.
void InstallRegistry::refuse_cancel(const std::string& title, const CancelSignal* signal) {
  std::lock_guard lock(mutex_);
  const auto [first, last] = running_.equal_range(title);
  for (auto it = first; it != last; ++it)
    if (it->second.signal.get() == signal) it->second.accepts_cancel = false;
}

InstallRegistry& running_installs() {
  static InstallRegistry registry;
  return registry;
}

bool cancel_install(std::string_view game_name, InstallRegistry& registry) { return registry.cancel(game_name); }

}  // namespace vh::games
