// open_url and the link opener's address rules, against a recording xdg-open placed first on PATH.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bridge/dispatcher.hpp"
#include "bridge/links.hpp"
#include "bridge/web_address.hpp"
#include "fake_shell.hpp"
#include "platform/open_url.hpp"

namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// Puts a shell script named xdg-open first on PATH, so opening an address appends it to a log file
// instead of starting a browser. The table tests send addresses through the dispatcher or the link
// opener, gather those that must be accepted, and compare them with what `opened` reads back from
// the log. PATH belongs to the whole process, so it is saved before the change and put back after
// each test.
class OpenUrlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Process id and test name keep test programs running at the same time out of each other's
    // log.
    folder_ = fs::temp_directory_path() / ("vh-open-url-" + std::to_string(::getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(folder_);
    fs::create_directories(folder_ / "bin");
    log_ = folder_ / "opened.log";
    const auto fake = folder_ / "bin" / "xdg-open";
    // The stream is a temporary, closed at the end of this statement: the script is complete on
    // disk before it is made executable and started. It appends, so several openers add up in one
    // log, one line per plain address.
    std::ofstream(fake) << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << log_.string() << "'\n";
    fs::permissions(fake, fs::perms::owner_all);
    const char* path = std::getenv("PATH");
    // Copied into a string because the pointer from getenv may no longer be valid once setenv
    // changes PATH.
    saved_path_ = path ? path : "";
    ::setenv("PATH", ((folder_ / "bin").string() + ":" + saved_path_).c_str(), 1);
  }

  void TearDown() override {
    ::setenv("PATH", saved_path_.c_str(), 1);
    fs::remove_all(folder_);
  }

  /** The addresses the fake opener received (sorted), once `expected` lines are there (it runs detached). */
  std::vector<std::string> opened(std::size_t expected) {
    std::vector<std::string> lines;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Until the first opener has run there is no log; the stream then fails to open and yields no
    // lines, which counts as "not yet". With `expected` at 0 the first pass is enough.
    do {
      lines.clear();
      std::ifstream in(log_);
      for (std::string line; std::getline(in, line);) lines.push_back(line);
      if (lines.size() >= expected) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } while (std::chrono::steady_clock::now() < deadline);
    // A refused address that slipped through would arrive late: give it a moment.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // Read again from the start, so lines added during the pause are part of the result. After a
    // timeout the list is simply short and the caller's comparison fails.
    lines.clear();
    std::ifstream in(log_);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    // Each opener runs on its own, so they may finish in any order.
    std::sort(lines.begin(), lines.end());
    return lines;
  }

  fs::path folder_;
  fs::path log_;
  std::string saved_path_;
};

TEST_F(OpenUrlTest, OpensOnlyAbsoluteWebAddresses) {
  vh::testing::FakeShell shell;
  vh::bridge::Dispatcher dispatcher(shell);  // the installed operations: the real opener
  struct Case {
    std::string url;
    bool accepted;
  };
  const std::vector<Case> cases = {
      {"https://varnholt.test/checkout?session=1&x=%20", true},
      {"http://127.0.0.1:8443/store", true},
      {"HTTPS://VARNHOLT.TEST/", true},
      {"https://[::1]:8443/a", true},
      {"file:///etc/passwd", false},
      {"mailto:someone@varnholt.test", false},
      {"tel:+33123456789", false},
      {"/home/user/game.exe", false},
      {"C:/Games/Varnholt/game.exe", false},
      {"relative/path.html", false},
      {"just some text", false},
      {"", false},
      {"javascript:alert(1)", false},
      {"https://", false},
      {"https:///no-host", false},
      {"http:varnholt.test", false},
      {"https://varnholt.test/a b", false},
      {"https://varnholt.test/\n--help", false},
      {"ftp://varnholt.test/file", false},
      {"-https://varnholt.test", false},
  };
  std::vector<std::string> expected;
  for (const auto& c : cases) {
    auto reply = std::make_shared<vh::testing::RecordingReply>();
    dispatcher.dispatch("open_url", json{{"url", c.url}}, reply);
    // Runs work posted to the shell on this thread until the reply is answered; without an answer
    // the test stops after the default ten seconds.
    ASSERT_TRUE(shell.run_until([&] { return reply->answered(); }));
    if (c.accepted) {
      // A rejected reply leaves `value` without content, which differs from a JSON null, so this
      // also fails on a rejection.
      EXPECT_EQ(reply->value, json(nullptr)) << c.url << ": " << reply->error.value_or("");
      expected.push_back(c.url);
    } else {
      ASSERT_TRUE(reply->error.has_value()) << c.url << " was accepted";
      EXPECT_FALSE(reply->error->empty());
    }
  }
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(opened(expected.size()), expected);
}

TEST_F(OpenUrlTest, LinkOpenerAlsoTakesMailAndPhoneAddresses) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"https://varnholt.test/register", true},
      {"mailto:support@varnholt.test", true},
      {"tel:+33123456789", true},
      {"file:///etc/hostname", false},
      {"javascript:alert(1)", false},
      {"app://main/index.html", false},
      {"mailto:a@b.test\n--x", false},
  };
  std::vector<std::string> expected;
  for (const auto& [url, accepted] : cases) {
    // Called directly: the result comes back at once, with no shell or reply involved.
    const auto result = vh::bridge::open_link(url);
    EXPECT_EQ(result.ok(), accepted) << url;
    if (accepted) expected.push_back(url);
  }
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(opened(expected.size()), expected);
}

// PATH is replaced rather than extended, so neither the fake nor an installed xdg-open can be
// found.
TEST_F(OpenUrlTest, MissingOpenerIsAnError) {
  ::setenv("PATH", (folder_ / "nothing-here").c_str(), 1);
  const auto result = vh::platform::open_with_default_handler("https://varnholt.test/");
  ASSERT_FALSE(result.ok());
  EXPECT_NE(result.message().find("xdg-open"), std::string::npos);
}

TEST(WebAddress, SchemeIsReadCaseInsensitively) {
  EXPECT_EQ(vh::bridge::scheme_of("HtTpS://a.test"), "https");
  EXPECT_EQ(vh::bridge::scheme_of("C:/Games"), "c");  // a drive letter parses as a scheme: refused as one
  EXPECT_EQ(vh::bridge::scheme_of("no scheme here"), "");
  EXPECT_EQ(vh::bridge::scheme_of(":nothing"), "");
}

}  // namespace
