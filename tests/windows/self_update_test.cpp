// The update feed's checks on CNG: a feed signed by the publishing tool's text is taken, with another key or a
// changed field it is not; SHA-256 of files matches the published test vectors.
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/crypto.hpp"
#include "selfupdate/feed.hpp"
#include "update_vectors.hpp"  // generated at build time

namespace vh::test {
namespace {

namespace fs = std::filesystem;
using selfupdate::check_feed;
using selfupdate::FeedExpectations;

FeedExpectations expected(std::string_view point) {
  return {"stable", "windows-x64", *selfupdate::parse_version("0.1.0"), point};
}

TEST(SelfUpdate, TakesAFeedSignedByThePublisherOnly) {
  auto feed = check_feed(kSignedFeed, expected(kPublisherPoint));
  ASSERT_TRUE(feed) << feed.message();
  EXPECT_EQ(feed->notes, "Corrections et améliorations de stabilité.");
  EXPECT_EQ(check_feed(kSignedFeed, expected(kStrangerPoint)).message(),
            "update feed refused: its signature is not valid");

  std::string changed(kSignedFeed);
  changed.replace(changed.find("12345"), 5, "12346");
  EXPECT_EQ(check_feed(changed, expected(kPublisherPoint)).message(),
            "update feed refused: its signature is not valid");

  // r and s zero, then both above the group order: whatever CNG answers for them, the signature is not valid.
  for (const std::string& bad : {std::string(86, 'A') + "==", std::string(85, '/') + "w=="}) {
    std::string forged(kSignedFeed);
    std::size_t at = forged.find("\"signature\":\"") + 13;
    forged.replace(at, forged.find('"', at) - at, bad);
    EXPECT_EQ(check_feed(forged, expected(kPublisherPoint)).message(), "update feed refused: its signature is not valid")
        << bad;
  }
}

TEST(SelfUpdate, HashesFilesToTheKnownDigests) {
  wchar_t temp[MAX_PATH];
  ASSERT_NE(GetTempPathW(MAX_PATH, temp), 0u);
  const fs::path file = fs::path(temp) / ("vh-sha256-" + std::to_string(GetCurrentProcessId()));
  struct Case {
    std::string content;
    const char* digest;
  };
  for (const Case& c : {Case{"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
                        Case{std::string(1'000'000, 'a'),
                             "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"}}) {
    std::ofstream(file, std::ios::binary | std::ios::trunc) << c.content;
    auto digest = platform::sha256_of_file(file);
    ASSERT_TRUE(digest) << digest.message();
    std::string hex;
    for (unsigned char byte : *digest) {
      static constexpr char kDigits[] = "0123456789abcdef";
      hex += kDigits[byte >> 4];
      hex += kDigits[byte & 15];
    }
    EXPECT_EQ(hex, c.digest) << c.content.size() << " bytes";
  }
  fs::remove(file);
}

}  // namespace
}  // namespace vh::test
