// The WebView2 double's own mapping from DevTools to WebView2, and the encodings it sends back over DevTools.
#include <gtest/gtest.h>

#include <string>

#include "protocol_mapping.hpp"
#include "text.hpp"

namespace vh::webview2_double {
namespace {

// The rows 399 and 400 pin the boundary between success and failure. Status is checked on
// successful rows too, where UNKNOWN is the value returned.
TEST(WebView2DoubleMapping, NavigationResultFromErrorPageAndHandlerStatus) {
  struct Case {
    bool error_page;
    int handler_status;
    bool success;
    COREWEBVIEW2_WEB_ERROR_STATUS status;
  };
  const Case cases[] = {
      {false, 0, true, COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN},  // from the network, no handler
      {false, 200, true, COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN},
      {false, 399, true, COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN},
      {false, 400, false, COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN},
      {false, 401, false, COREWEBVIEW2_WEB_ERROR_STATUS_VALID_AUTHENTICATION_CREDENTIALS_REQUIRED},
      {false, 503, false, COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN},
      {true, 0, false, COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN},  // an error page stands in
      {true, 200, false, COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN},
  };
  for (const Case& c : cases) {
    const NavigationResult result = navigation_result(c.error_page, c.handler_status);
    // EXPECT rather than ASSERT lets the remaining rows run after a mismatch, and the streamed
    // inputs tell which row failed.
    EXPECT_EQ(result.success, c.success) << c.error_page << " " << c.handler_status;
    EXPECT_EQ(result.status, c.status) << c.error_page << " " << c.handler_status;
  }
}

// Takes six of the table's twelve names, then three texts that must fall through the whole table
// to OTHER: a wrong case, an unlisted type and the empty text.
TEST(WebView2DoubleMapping, ResourceContextOfEachProtocolType) {
  const std::pair<const char*, COREWEBVIEW2_WEB_RESOURCE_CONTEXT> cases[] = {
      {"Document", COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT},
      {"XHR", COREWEBVIEW2_WEB_RESOURCE_CONTEXT_XML_HTTP_REQUEST},
      {"Fetch", COREWEBVIEW2_WEB_RESOURCE_CONTEXT_FETCH},
      {"Script", COREWEBVIEW2_WEB_RESOURCE_CONTEXT_SCRIPT},
      {"Image", COREWEBVIEW2_WEB_RESOURCE_CONTEXT_IMAGE},
      {"Ping", COREWEBVIEW2_WEB_RESOURCE_CONTEXT_PING},
      {"document", COREWEBVIEW2_WEB_RESOURCE_CONTEXT_OTHER},  // the protocol's names are matched exactly
      {"Prefetch", COREWEBVIEW2_WEB_RESOURCE_CONTEXT_OTHER},
      {"", COREWEBVIEW2_WEB_RESOURCE_CONTEXT_OTHER},
  };
  for (const auto& [type, context] : cases) EXPECT_EQ(resource_context(type), context) << type;
}

// Both sides are compared as JSON values, so spacing and key order in the expected text don't
// matter, but the order of the headers does.
TEST(WebView2DoubleMapping, ResponseHeadersBecomeTheProtocolsList) {
  struct Case {
    const char* headers;
    const char* list;
  };
  // The rows cover empty input, both line endings, a last line without an end, and a value with
  // colons of its own. In the last row the nameless line, the line without a colon and the blank
  // line vanish, while "Empty:" stays with an empty value.
  const Case cases[] = {
      {"", R"([])"},
      {"Content-Type: text/html\r\nX-A:\t two words\r\n",
       R"([{"name":"Content-Type","value":"text/html"},{"name":"X-A","value":"two words"}])"},
      {"A: 1\nB: 2", R"([{"name":"A","value":"1"},{"name":"B","value":"2"}])"},  // LF only, no end
      {"Location: https://x.test:8443/a?b=c", R"([{"name":"Location","value":"https://x.test:8443/a?b=c"}])"},
      {": nameless\r\nno colon\r\n\r\nEmpty:", R"([{"name":"Empty","value":""}])"},
  };
  for (const Case& c : cases) EXPECT_EQ(header_list(c.headers), nlohmann::json::parse(c.list)) << c.headers;
}

// A pattern has to cover the whole text, which is why "exact" fails on "exactly".
TEST(WebView2DoubleMapping, FilterWildcards) {
  struct Case {
    const char* pattern;
    const char* text;
    bool match;
  };
  const Case cases[] = {
      {"*", "", true},
      {"*", "https://a.test/x", true},
      {"https://a.test/*", "https://a.test/", true},
      {"https://a.test/*", "https://a.test/deep/path?q=1", true},
      {"https://a.test/*", "https://b.test/", false},
      {"https://a.test/*", "https://a.test", false},
      {"*.test/?", "https://a.test/x", true},
      {"*.test/?", "https://a.test/", false},
      {"*.test/?", "https://a.test/xy", false},
      {"a*b*c", "aXXbYYc", true},
      {"a*b*c", "aXXcYYb", false},
      {"exact", "exact", true},
      {"exact", "exactly", false},
  };
  for (const Case& c : cases) EXPECT_EQ(wildcard_match(c.pattern, c.text), c.match) << c.pattern << " " << c.text;
}

TEST(WebView2DoubleMapping, Base64OfFulfilledBodies) {
  // Lengths 0 to 6 reach each remainder of a division by three, and so each padding form. The last
  // row needs its explicit length, since a plain C string would end at the zero byte. Its bytes
  // above 0x7F would index wrongly if they were widened with their sign.
  const std::pair<std::string, const char*> cases[] = {
      {"", ""},           {"f", "Zg=="},         {"fo", "Zm8="},       {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}, {std::string("\xff\xfe\x00", 3), "//4A"},
  };
  for (const auto& [data, encoded] : cases) EXPECT_EQ(base64(data), encoded) << data;
}

}  // namespace
}  // namespace vh::webview2_double
