// The stored page by full address, as WebView2 asks for it: only our origin, only the stored paths.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/context.hpp"
#include "app/page_pack.hpp"
#include "shell/page_request.hpp"

namespace {

using vh::shell::answer_page_request;
using vh::shell::AssetTable;
using vh::shell::StoredFile;

constexpr std::string_view kOrigin = "http://varnholt.localhost";
const std::string kHtml = "<!doctype html><title>é</title>";
const std::string kScript = "export const x = 1;";

class PageRequest : public ::testing::Test {
 protected:
  void SetUp() override {
    html_ = vh::app::compress_brotli(kHtml).value();
    script_ = vh::app::compress_brotli(kScript).value();
    files_ = {{"/index.html", html_.data(), html_.size(), kHtml.size()},
              {"/assets/index-x.js", script_.data(), script_.size(), kScript.size()},
              // Stored data that does not decompress: a fault of the build, not a missing file.
              {"/broken.css", html_.data(), html_.size() / 2, kHtml.size()}};
    table_ = AssetTable(files_);
  }
  std::vector<std::uint8_t> html_, script_;
  std::vector<StoredFile> files_;
  AssetTable table_;
};

TEST_F(PageRequest, ServesStoredFilesDecompressedWithTheirTypes) {
  struct Case {
    std::string url;
    std::string type;
    std::string body;
  };
  const Case cases[] = {
      {"http://varnholt.localhost/index.html", "text/html", kHtml},
      {"http://varnholt.localhost/index.html?v=2", "text/html", kHtml},
      {"http://varnholt.localhost/index.html#top", "text/html", kHtml},
      {"http://varnholt.localhost/assets/index-x.js", "text/javascript", kScript},
  };
  for (const auto& c : cases) {
    const auto response = answer_page_request(table_, kOrigin, c.url);
    EXPECT_EQ(response.status, 200) << c.url;
    EXPECT_EQ(response.reason, "OK") << c.url;
    EXPECT_EQ(response.content_type, c.type) << c.url;
    EXPECT_EQ(response.body, c.body) << c.url;
  }
}

TEST_F(PageRequest, AnythingElseIsNotFound) {
  for (const std::string url : {
           "http://varnholt.localhost/missing.png",     // not stored (the page's icon link, cover placeholders)
           "http://varnholt.localhost/",                // no document by default
           "http://varnholt.localhost",                 // no path at all
           "http://varnholt.localhost/INDEX.html",      // paths are exact
           "http://varnholt.localhost//index.html",
           "http://varnholt.localhost/x/../index.html",  // no normalisation here
           "http://varnholt.localhostx/index.html",     // a longer host that starts like ours
           "http://varnholt.localhost.evil/index.html",
           "http://varnholt.localhost:8080/index.html",  // another port is another origin
           "https://varnholt.localhost/index.html",     // another scheme is another origin
           "http://other.localhost/index.html",
           "",
       }) {
    const auto response = answer_page_request(table_, kOrigin, url);
    EXPECT_EQ(response.status, 404) << url;
    EXPECT_EQ(response.reason, "Not Found") << url;
    EXPECT_TRUE(response.body.empty()) << url;
  }
  EXPECT_EQ(answer_page_request(table_, "", "/index.html").status, 404) << "no origin matches nothing";
}

TEST_F(PageRequest, DamagedStoredDataIsAServerError) {
  const auto response = answer_page_request(table_, kOrigin, "http://varnholt.localhost/broken.css");
  EXPECT_EQ(response.status, 500);
  EXPECT_TRUE(response.body.empty());
}

TEST(PageRequestOfTheLauncher, ItsOwnPageUrlGivesTheStoredDocument) {
  auto context = vh::app::build_context(false);
  ASSERT_TRUE(context.ok()) << context.message();
  const auto response = answer_page_request(context->assets, context->origin(), context->page_url());
  EXPECT_EQ(response.status, 200) << context->page_url();
  EXPECT_EQ(response.content_type, "text/html");
  EXPECT_NE(response.body.find("<div id=\"app\""), std::string::npos);
}

}  // namespace
