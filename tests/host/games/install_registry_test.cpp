// The per-title install registry: the bridge's claim that refuses a second install, and the entries a cancel reaches.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "games/install_registry.hpp"

namespace {

using vh::games::InstallRegistry;

TEST(InstallRegistry, AClaimHoldsItsTitleInAnyAsciiCaseUntilReleased) {
  InstallRegistry registry;
  auto claim = registry.try_claim("Space Game");
  ASSERT_NE(claim, nullptr);
  for (const std::string again : {"Space Game", "SPACE GAME", "space game"}) {
    EXPECT_EQ(registry.try_claim(again), nullptr) << again;
    EXPECT_TRUE(registry.claimed(again)) << again;
  }
  // Only ASCII letters fold: "É" and "é" are other titles, as they are other file names.
  auto other = registry.try_claim("\xC3\x89t\xC3\xA9");
  ASSERT_NE(other, nullptr);
  EXPECT_NE(registry.try_claim("\xC3\xA9t\xC3\xA9"), nullptr);

  // A claim may be released on another thread than the one that made it.
  std::thread([released = std::move(claim)]() mutable { released.reset(); }).join();
  EXPECT_FALSE(registry.claimed("space game"));
  EXPECT_NE(registry.try_claim("space game"), nullptr);
}

TEST(InstallRegistry, AClaimAloneIsNothingACancelCanStop) {
  InstallRegistry registry;
  auto claim = registry.try_claim("Space Game");
  EXPECT_FALSE(vh::games::cancel_install("Space Game", registry));
  auto entry = registry.enter("Space Game");
  EXPECT_EQ(registry.running("Space Game"), 1u);
  EXPECT_TRUE(vh::games::cancel_install("Space Game", registry));
  EXPECT_TRUE(entry->signal().cancelled());
  entry.reset();
  EXPECT_EQ(registry.running("Space Game"), 0u);
  EXPECT_TRUE(registry.claimed("Space Game"));  // entries and claims come and go apart
}

TEST(InstallRegistry, OnlyOneOfManyRacingClaimsWins) {
  InstallRegistry registry;
  constexpr int kThreads = 8;
  std::vector<std::unique_ptr<InstallRegistry::Claim>> claims(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i)
    threads.emplace_back([&, i] { claims[i] = registry.try_claim(i % 2 ? "Race" : "RACE"); });
  for (auto& thread : threads) thread.join();
  int won = 0;
  for (const auto& claim : claims) won += claim != nullptr;
  EXPECT_EQ(won, 1);
}

}  // namespace
