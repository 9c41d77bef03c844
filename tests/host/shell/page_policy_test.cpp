// Which callers and addresses count as the page's own, and what happens to every other navigation.
#include <gtest/gtest.h>

#include <string_view>

#include "shell/page_policy.hpp"

namespace {

using vh::shell::decide_navigation;
using vh::shell::is_page_origin;
using vh::shell::NavigationDecision;

struct OriginCase {
  std::string_view page_origin;
  std::string_view candidate;
  bool ours;
};

TEST(PagePolicy, OnlyTheExactSchemeHostAndPortOfThePageAreOurs) {
  const OriginCase cases[] = {
      // The page's own origin, as an origin and as addresses inside it.
      {"app://main", "app://main", true},
      {"app://main", "app://main/", true},
      {"app://main", "app://main/index.html", true},
      {"app://main", "app://main/assets/x.js?v=1#top", true},
      {"app://main", "app://main?x", true},
      {"app://main", "app://main#frag", true},
      // Scheme and host compare as URLs do: without letter case.
      {"app://main", "APP://Main/index.html", true},
      {"APP://MAIN", "app://main", true},
      // User information is not part of an origin.
      {"app://main", "app://someone@main/index.html", true},
      // Another scheme, host or port.
      {"app://main", "https://main/", false},
      {"app://main", "app://main.evil.com/", false},
      {"app://main", "app://mainx/", false},
      {"app://main", "app://mai/", false},
      {"app://main", "app://main./", false},
      {"app://main", "app://main:8080/", false},
      {"app://main", "apps://main/", false},
      {"app://main", "app://evil.com@main.evil.com/", false},
      {"app://main", "app://main@evil.com/", false},
      // Default ports are the same origin as no port; any other port is not.
      {"http://launcher.local", "http://launcher.local:80/index.html", true},
      {"http://launcher.local:80", "http://launcher.local/", true},
      {"https://launcher.local", "https://launcher.local:443", true},
      {"http://launcher.local", "http://launcher.local:443/", false},
      {"http://launcher.local", "https://launcher.local/", false},
      {"http://launcher.local:8080", "http://launcher.local/", false},
      {"http://launcher.local:8080", "http://launcher.local:08080/", true},
      {"http://launcher.local", "http://launcher.local:/", true},
      {"http://[::1]:8080", "http://[::1]:8080/x", true},
      {"http://[::1]:8080", "http://[::2]:8080/x", false},
      // Malformed or opaque: never ours.
      {"app://main", "", false},
      {"app://main", "null", false},
      {"app://main", "app:main", false},
      {"app://main", "app:/main", false},
      {"app://main", "app:///index.html", false},
      {"app://main", "//main/index.html", false},
      {"app://main", "main", false},
      {"app://main", "app://main:99999/", false},
      {"app://main", "app://main:12a/", false},
      {"app://main", "app://main /", false},
      {"app://main", " app://main/", false},
      {"app://main", "app://main\t/", false},
      {"app://main", std::string_view("app://main\0/", 12), false},
      {"app://main", "app://main\\evil.com/", false},
      {"app://main", "app://%6Dain/", false},
      {"app://main", "app://ma<in/", false},
      {"app://main", "app://[main]/", false},
      {"app://main", "1app://main/", false},
      {"app://main", "data:text/html,app://main", false},
      {"app://main", "about:blank", false},
      {"app://main", "javascript:location='app://main'", false},
      // A malformed page origin matches nothing, not even itself.
      {"", "", false},
      {"app:main", "app:main", false},
      {"app://", "app://", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_page_origin(c.page_origin, c.candidate), c.ours)
        << "page origin \"" << c.page_origin << "\", candidate \"" << c.candidate << "\"";
  }
}

struct NavigationCase {
  std::string_view target;
  NavigationDecision decision;
};

const char* name_of(NavigationDecision decision) {
  switch (decision) {
    case NavigationDecision::allow: return "allow";
    case NavigationDecision::open_in_browser: return "open_in_browser";
    case NavigationDecision::drop: return "drop";
  }
  return "?";
}

TEST(PagePolicy, NavigationsStayOnThePageGoToTheBrowserOrAreDropped) {
  const NavigationCase cases[] = {
      {"app://main/index.html", NavigationDecision::allow},
      {"app://main/index.html#store", NavigationDecision::allow},
      {"APP://MAIN/other", NavigationDecision::allow},
      // Web addresses leave the view for the system browser, whatever their host.
      {"https://play.example.com/register", NavigationDecision::open_in_browser},
      {"http://127.0.0.1:8443/x", NavigationDecision::open_in_browser},
      {"HTTPS://Example.com", NavigationDecision::open_in_browser},
      {"https://main/index.html", NavigationDecision::open_in_browser},
      // Another host or port under our own scheme is not our page and not for a browser.
      {"app://other/index.html", NavigationDecision::drop},
      {"app://main:81/index.html", NavigationDecision::drop},
      // Everything else is dropped: local files, inline documents, scripts, blank pages, other programs.
      {"file:///etc/passwd", NavigationDecision::drop},
      {"file:///home/user/Games/setup.exe", NavigationDecision::drop},
      {"data:text/html,<script>alert(1)</script>", NavigationDecision::drop},
      {"javascript:alert(1)", NavigationDecision::drop},
      {"about:blank", NavigationDecision::drop},
      {"about:srcdoc", NavigationDecision::drop},
      {"blob:app://main/5f0c", NavigationDecision::drop},
      {"mailto:someone@example.com", NavigationDecision::drop},
      {"tel:+33100000000", NavigationDecision::drop},
      {"steam://run/10", NavigationDecision::drop},
      {"ftp://example.com/file", NavigationDecision::drop},
      {"", NavigationDecision::drop},
      {"not a url", NavigationDecision::drop},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(decide_navigation("app://main", c.target), c.decision)
        << "\"" << c.target << "\" gave " << name_of(decide_navigation("app://main", c.target));
  }
}

TEST(PagePolicy, ThePageOriginOfAnotherShellIsHonouredAsWell) {
  // The Windows view serves the page under plain http: there its own address is allowed and any other http
  // address, the same host on another port included, goes to the browser.
  EXPECT_EQ(decide_navigation("http://launcher.local", "http://launcher.local/index.html"), NavigationDecision::allow);
  EXPECT_EQ(decide_navigation("http://launcher.local", "http://launcher.local:8080/"),
            NavigationDecision::open_in_browser);
  EXPECT_EQ(decide_navigation("http://launcher.local", "app://main/index.html"), NavigationDecision::drop);
}

}  // namespace
