// Titles with a command under way, so that a second one for the same title is refused rather than raced.
#pragma once

#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>

namespace vh::games {

/**
 * A set of game titles, each held by at most one claim at a time. Titles compare without regard to ASCII
 * letter case: on Windows "Space Game" and "space game" name the same game folder and installer file.
 * Thread-safe; a claim may be released on any thread.
 */
class InFlightTitles {
 public:
  /** Releases its title when destroyed. */
  class Claim {
   public:
    Claim(const Claim&) = delete;
    Claim& operator=(const Claim&) = delete;
    ~Claim();

   private:
    friend class InFlightTitles;
    Claim(InFlightTitles& owner, std::string key) : owner_(owner), key_(std::move(key)) {}
    InFlightTitles& owner_;
    std::string key_;
  };

  /** A claim on `title`, or null when another claim holds it. The registry must outlive its claims. */
  std::unique_ptr<Claim> try_claim(std::string_view title);

  bool holds(std::string_view title) const;

 private:
  static std::string key_of(std::string_view title);

  mutable std::mutex mutex_;
  std::set<std::string, std::less<>> titles_;
};

}  // namespace vh::games
