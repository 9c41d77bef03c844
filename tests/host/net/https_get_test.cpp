// net::https_get against the local scenario server: the case table shared with the Windows client's tests.
#include <gtest/gtest.h>

#include <algorithm>

#include "scenario_server.hpp"
#include "shared/download_check.hpp"

namespace {

TEST(HttpsGet, PlaysEverySharedDownloadCase) {
  const auto& server = vh::test::ScenarioServer::instance();
  const std::string base = "https://127.0.0.1:" + std::to_string(server.port());
  for (const auto& test : vh::test::download_cases()) vh::test::check_download_case(test, base);
}

// Parts of a versioned file, asked for with ranges and conditions: the table both clients play.
TEST(HttpsGet, AsksForPartsAndReadsTheirHeads) {
  const auto& server = vh::test::ScenarioServer::instance();
  const std::string base = "https://127.0.0.1:" + std::to_string(server.port());
  const auto& cases = vh::test::part_cases();
  for (std::size_t i = 0; i < cases.size(); ++i)
    vh::test::check_part_case(cases[i], base, "part" + std::to_string(i), [&server] { return server.log(); });
}

// The peer is checked against the system's trust store: a certificate no authority there signed is refused before
// anything reaches the receiver, also by a thread whose connection to a trusted server is still open.
TEST(HttpsGet, RefusesAPeerNoTrustedAuthorityVouchesFor) {
  const auto& trusted = vh::test::ScenarioServer::instance();
  const auto untrusted = vh::test::ScenarioServer::untrusted();
  for (const bool after_a_trusted_one : {false, true}) {
    SCOPED_TRACE(after_a_trusted_one);
    if (after_a_trusted_one) {
      vh::test::RecordingReceiver before;
      ASSERT_TRUE(vh::net::https_get(trusted.url("/body/10/game.zip"), before));
    }
    vh::test::RecordingReceiver receiver;
    vh::net::GetFailure failure = vh::net::GetFailure::kNone;
    const vh::Result<void> result = vh::net::https_get(untrusted->url("/body/10/game.zip"), receiver, {}, &failure);
    ASSERT_FALSE(result);
    EXPECT_EQ(failure, vh::net::GetFailure::kOther);
    EXPECT_NE(result.message().find("certificate"), std::string::npos) << result.message();
    EXPECT_EQ(receiver.heads, 0);
    EXPECT_TRUE(receiver.body.empty());
  }
}

// Wherever the redirect leads, the plain-http hop is never requested.
TEST(HttpsGet, NeverRequestsThePlainHttpHop) {
  const auto& server = vh::test::ScenarioServer::instance();
  vh::test::RecordingReceiver receiver;
  ASSERT_FALSE(vh::net::https_get(server.url("/redirect-http/body/10/only-once"), receiver));
  const auto log = server.log();
  EXPECT_EQ(std::count(log.begin(), log.end(), "GET /redirect-http/body/10/only-once"), 1);
  EXPECT_EQ(std::count(log.begin(), log.end(), "GET /body/10/only-once"), 0);
}

}  // namespace
