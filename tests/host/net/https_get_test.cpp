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
