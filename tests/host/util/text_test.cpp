// The shared text helpers: which byte sequences count as UTF-8, how bad ones are repaired, ASCII-only folding.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "util/text.hpp"

namespace {

TEST(Utf8, ValidityFollowsTheStrictDefinition) {
  struct Case {
    std::string bytes;
    bool valid;
  };
  const std::vector<Case> cases = {
      {"", true},
      {"plain ASCII", true},
      {std::string("nul\0inside", 10), true},
      {"Zo\xC3\xAB", true},                // U+00EB
      {"\xE2\x82\xAC", true},              // U+20AC
      {"\xF0\x9F\x8E\xAE", true},          // U+1F3AE
      {"\xEF\xBF\xBF", true},              // U+FFFF
      {"\xF4\x8F\xBF\xBF", true},          // U+10FFFF, the last one
      {"\xED\x9F\xBF", true},              // U+D7FF, just below the surrogates
      {"\xC0\xAF", false},                 // overlong "/"
      {"\xC1\xBF", false},                 // overlong
      {"\xE0\x9F\xBF", false},             // overlong three-byte form
      {"\xF0\x8F\xBF\xBF", false},         // overlong four-byte form
      {"\xED\xA0\x80", false},             // U+D800, a surrogate
      {"\xED\xBF\xBF", false},             // U+DFFF
      {"\xF4\x90\x80\x80", false},         // above U+10FFFF
      {"\xF5\x80\x80\x80", false},         // lead byte beyond the range
      {"\xFF", false},
      {"\x80", false},                     // continuation without a lead
      {"\xC3", false},                     // cut short at the end
      {"\xE2\x82", false},
      {"\xC3(", false},                    // continuation missing
      {"abc\xE2\x82\xACx\xF0\x9F\x8E", false},
  };
  for (const auto& c : cases) EXPECT_EQ(vh::is_valid_utf8(c.bytes), c.valid) << testing::PrintToString(c.bytes);
}

TEST(Utf8, RepairReplacesEachInvalidRunByItsLongestValidPrefix) {
  const std::string replacement = "\xEF\xBF\xBD";
  struct Case {
    std::string bytes;
    std::string repaired;
  };
  const std::vector<Case> cases = {
      {"Zo\xC3\xAB \xF0\x9F\x8E\xAE", "Zo\xC3\xAB \xF0\x9F\x8E\xAE"},
      {"a\xFF" "b", "a" + replacement + "b"},
      {"\xE2\x82(", replacement + "("},                 // one replacement for a cut three-byte sequence
      {"\xC0\xAF", replacement + replacement},          // an overlong form: each byte on its own
      {"\xED\xA0\x80", replacement + replacement + replacement},
      {"\xF0\x9F\x8E", replacement},
  };
  for (const auto& c : cases) {
    const std::string repaired = vh::repair_utf8(c.bytes);
    EXPECT_EQ(repaired, c.repaired) << testing::PrintToString(c.bytes);
    EXPECT_TRUE(vh::is_valid_utf8(repaired));
  }
}

TEST(Utf8, AppendWritesEveryLength) {
  std::string out;
  for (const char32_t code : {U'A', U'\u00EB', U'\u20AC', U'\U0001F3AE', U'\U0010FFFF'}) vh::append_utf8(out, code);
  EXPECT_EQ(out, "A\xC3\xAB\xE2\x82\xAC\xF0\x9F\x8E\xAE\xF4\x8F\xBF\xBF");
  std::size_t i = 0;
  std::vector<char32_t> decoded;
  while (i < out.size()) {
    char32_t code = 0;
    std::size_t skip = 0;
    ASSERT_NE(vh::decode_utf8(out, i, code, skip), 0u);
    decoded.push_back(code);
    i += skip;
  }
  EXPECT_EQ(decoded, (std::vector<char32_t>{U'A', U'\u00EB', U'\u20AC', U'\U0001F3AE', U'\U0010FFFF'}));
}

TEST(AsciiCase, OnlyTheAsciiLettersFold) {
  EXPECT_EQ(vh::fold_ascii("Space GAME @[`{ 09 Z\xC3\x89"), "space game @[`{ 09 z\xC3\x89");
  EXPECT_EQ(vh::lower_ascii(L'Q'), L'q');
  EXPECT_EQ(vh::lower_ascii(L'\u00C9'), L'\u00C9');  // a wide unit outside ASCII stays
  EXPECT_TRUE(vh::equal_ignoring_ascii_case("Game.ZIP", "game.zip"));
  EXPECT_FALSE(vh::equal_ignoring_ascii_case("game.zip", "game.zi"));
  EXPECT_FALSE(vh::equal_ignoring_ascii_case("\xC3\x89t\xC3\xA9", "\xC3\xA9t\xC3\xA9"));
}

TEST(ErrnoText, SaysWhatTheSystemSaysFromManyThreadsAtOnce) {
  const std::string missing = vh::errno_text(ENOENT);
  const std::string denied = vh::errno_text(EACCES);
  EXPECT_EQ(missing, std::generic_category().message(ENOENT));
  EXPECT_EQ(denied, std::generic_category().message(EACCES));
  EXPECT_FALSE(vh::errno_text(987654).empty());
  std::vector<std::thread> threads;
  std::vector<int> wrong(4, 0);
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 2000; ++i) {
        const int error = (i + t) % 2 ? ENOENT : EACCES;
        if (vh::errno_text(error) != (error == ENOENT ? missing : denied)) ++wrong[t];
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(wrong, std::vector<int>(4, 0));
}

}  // namespace
