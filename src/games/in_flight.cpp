// Titles with a command under way.
#include "games/in_flight.hpp"

#include "games/text.hpp"

namespace vh::games {

// Keeps the claimed titles in one set under one mutex: try_claim inserts the case-folded title,
// and destroying the claim it returned erases that same key.
InFlightTitles::Claim::~Claim() {
  std::lock_guard lock(owner_.mutex_);
  owner_.titles_.erase(key_);
}

std::string InFlightTitles::key_of(std::string_view title) { return fold_ascii(title); }

std::unique_ptr<InFlightTitles::Claim> InFlightTitles::try_claim(std::string_view title) {
  std::string key = key_of(title);
  std::lock_guard lock(mutex_);
  // The insert is both test and claim, under one lock, so two threads cannot both win a title.
  if (!titles_.insert(key).second) return nullptr;
  return std::unique_ptr<Claim>(new Claim(*this, std::move(key)));
}

bool InFlightTitles::holds(std::string_view title) const {
  const std::string key = key_of(title);
  std::lock_guard lock(mutex_);
  return titles_.count(key) > 0;
}

}  // namespace vh::games
