// The stored page: brotli round trips, the table the build stored, and the content types it is served with.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "app/context.hpp"
#include "app/page_pack.hpp"
#include "app/stored_data.hpp"
#include "shell/stored_page.hpp"

namespace {

using vh::shell::StoredFile;

TEST(Brotli, RoundTripsTextBinaryAndEmpty) {
  std::mt19937 random(42);
  std::string binary(300000, '\0');
  for (auto& byte : binary) byte = static_cast<char>(random());
  std::string text;
  for (int i = 0; i < 5000; ++i) text += "<div class=\"glass\">Bibliothèque " + std::to_string(i) + "</div>\n";
  for (const std::string& original : {std::string(), std::string("x"), text, binary}) {
    auto packed = vh::app::compress_brotli(original);
    ASSERT_TRUE(packed.ok());
    const StoredFile file{"/f", packed->data(), packed->size(), original.size()};
    auto unpacked = vh::shell::decompress(file);
    ASSERT_TRUE(unpacked.ok()) << unpacked.message();
    EXPECT_EQ(*unpacked, original);
  }
}

TEST(Brotli, DamagedDataIsAnErrorNotAWrongFile) {
  const std::string original(10000, 'a');
  auto packed = vh::app::compress_brotli(original + "tail");
  ASSERT_TRUE(packed.ok());
  const StoredFile truncated{"/t", packed->data(), packed->size() / 2, original.size() + 4};
  EXPECT_FALSE(vh::shell::decompress(truncated).ok());
  const StoredFile wrong_size{"/w", packed->data(), packed->size(), original.size()};  // 4 bytes too short
  EXPECT_FALSE(vh::shell::decompress(wrong_size).ok());
  const StoredFile longer{"/l", packed->data(), packed->size(), original.size() + 10};
  EXPECT_FALSE(vh::shell::decompress(longer).ok());
}

TEST(StoredPage, HoldsTheThreeFilesTheDocumentRefersTo) {
  const vh::shell::AssetTable table(vh::app::stored_page_files());
  ASSERT_EQ(table.files().size(), 3u);
  const auto* document = table.find("/index.html");
  ASSERT_NE(document, nullptr);
  auto html = vh::shell::decompress(*document);
  ASSERT_TRUE(html.ok());
  EXPECT_NE(html->find("<div id=\"app\""), std::string::npos);
  for (const std::string path : {"/assets/index--0b-AwR0.js", "/assets/index-C9omkZKj.css"}) {
    EXPECT_NE(html->find("\"" + path + "\""), std::string::npos) << "the document does not refer to " << path;
    const auto* file = table.find(path);
    ASSERT_NE(file, nullptr) << path;
    auto content = vh::shell::decompress(*file);
    ASSERT_TRUE(content.ok()) << path;
    EXPECT_FALSE(content->empty()) << path;
  }
}

TEST(StoredPage, LooksUpExactPathsOnly) {
  const vh::shell::AssetTable table(vh::app::stored_page_files());
  for (const char* path : {"/", "", "index.html", "/INDEX.HTML", "/index.html/", "/assets/", "/./index.html",
                           "/assets/../index.html", "/vite.svg", "/index.html?x=1"}) {
    EXPECT_EQ(table.find(path), nullptr) << path;
  }
}

TEST(StoredPage, ContentTypeFollowsTheExtension) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"/index.html", "text/html"},
      {"/assets/index--0b-AwR0.js", "text/javascript"},
      {"/assets/index-C9omkZKj.css", "text/css"},
      {"/vite.svg", "image/svg+xml"},
      {"/cover.png", "image/png"},
      {"/data.json", "application/json"},
      {"/no-extension", "application/octet-stream"},
      {"/assets.v2/file", "application/octet-stream"},
      {"/archive.tar.gz", "application/octet-stream"},
      {"/INDEX.HTML", "application/octet-stream"},
  };
  for (const auto& [path, type] : cases) EXPECT_EQ(vh::shell::content_type_for(path), type) << path;
}

TEST(ApplicationContext, DefinesTheMainWindowOverTheStoredPage) {
  auto context = vh::app::build_context(false);
  ASSERT_TRUE(context.ok()) << context.message();
  EXPECT_EQ(context->window.title, "Varnholt Launcher");
  EXPECT_EQ(context->window.width, 1280);
  EXPECT_EQ(context->window.height, 720);
  EXPECT_TRUE(context->window.maximized);
#ifdef _WIN32
  EXPECT_EQ(context->page_url(), "http://varnholt.localhost/index.html");  // WebView2 serves plain http
#else
  EXPECT_EQ(context->page_url(), "app://main/index.html");
#endif
  EXPECT_NE(context->assets.find(context->window.page), nullptr);
  EXPECT_EQ(context->icon.rgba.size(), 4096u);
  EXPECT_FALSE(context->automation_allowed);
  // The monogram is white on a transparent ground: both must be there.
  bool opaque_white = false, transparent = false;
  for (std::size_t i = 0; i < context->icon.rgba.size(); i += 4) {
    const auto* p = &context->icon.rgba[i];
    opaque_white |= p[0] == 255 && p[1] == 255 && p[2] == 255 && p[3] == 255;
    transparent |= p[3] == 0;
  }
  EXPECT_TRUE(opaque_white);
  EXPECT_TRUE(transparent);
}

}  // namespace
