// The installs running in this process, by game title, so that one can be asked to stop.
#pragma once

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>

namespace vh::games {

/** A stop request shared between an install and whoever cancels it. Any thread. */
class CancelSignal {
 public:
  void cancel();
  bool cancelled() const;
  /** Waits up to `duration`; true as soon as the signal is (or already was) given. */
  bool wait_for(std::chrono::milliseconds duration) const;

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  bool cancelled_ = false;
};

/**
 * Installs by title. The bridge claims a title before it starts an install, so that a second install of it is
 * refused rather than raced; the install itself enters for its whole run and leaves when its entry goes, and
 * once it passes the point where stopping would leave a half-done job (an installer runs), it says so.
 * Thread-safe; claims and entries may be released on any thread, and the registry must outlive them.
 */
class InstallRegistry {
 public:
  /** Holds its title until destroyed. */
  class Claim {
   public:
    Claim(InstallRegistry& registry, std::string key) : registry_(registry), key_(std::move(key)) {}
    Claim(const Claim&) = delete;
    Claim& operator=(const Claim&) = delete;
    ~Claim();

   private:
    InstallRegistry& registry_;
    std::string key_;
  };

  /**
   * A claim on `title`, or null while another claim holds it. Titles compare without regard to ASCII letter
   * case: on Windows "Space Game" and "space game" name the same game folder and installer file.
   */
  std::unique_ptr<Claim> try_claim(std::string_view title);
  bool claimed(std::string_view title) const;

  class Entry {
   public:
    Entry(InstallRegistry& registry, std::string title, std::shared_ptr<CancelSignal> signal);
    Entry(const Entry&) = delete;
    Entry& operator=(const Entry&) = delete;
    ~Entry();
    const CancelSignal& signal() const { return *signal_; }
    /** From now on a cancel request is answered "nothing to stop" and never reaches this install. */
    void stop_accepting_cancel();

   private:
    InstallRegistry& registry_;
    std::string title_;
    std::shared_ptr<CancelSignal> signal_;
  };

  /** Enters an install of `title`; it stays entered while the returned entry lives. */
  std::unique_ptr<Entry> enter(std::string_view title);
  /** Asks every running install of `title` to stop; false when none of them could be asked. */
  bool cancel(std::string_view title);
  /** How many installs of `title` are entered. */
  std::size_t running(std::string_view title) const;

 private:
  struct Running {
    std::shared_ptr<CancelSignal> signal;
    bool accepts_cancel = true;
  };
  void leave(const std::string& title, const CancelSignal* signal);
  void refuse_cancel(const std::string& title, const CancelSignal* signal);

  mutable std::mutex mutex_;
  std::set<std::string, std::less<>> claimed_;  // titles in ASCII lower case
  std::multimap<std::string, Running, std::less<>> running_;
};

/** The installs of this process: the bridge claims and the install enters here, the cancel command looks here. */
InstallRegistry& running_installs();

/**
 * Asks the running installs of `game_name` to stop: the transfer, a pause before a new try or the unpacking
 * ends within a second, what the install wrote is removed, and it fails with "Installation annulée.".
 * False when no install of that name is running, or it already runs its installer (which cannot be taken back).
 */
bool cancel_install(std::string_view game_name, InstallRegistry& registry = running_installs());

}  // namespace vh::games
