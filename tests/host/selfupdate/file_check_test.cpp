// The downloaded installer against its feed: same size and same SHA-256, or refused with the reason.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "platform/process.hpp"
#include "selfupdate/file_check.hpp"
#include "test_keys.hpp"

namespace vh::selfupdate {
namespace {

namespace fs = std::filesystem;
using testing::ScratchFolder;

// Every test gets a scratch folder and an installer of its own, so it may damage or delete the
// file freely. Only size and SHA-256 are filled in the feed.
class FileCheck : public ::testing::Test {
 protected:
  void SetUp() override {
    // Bigger than one read, and not a whole number of reads: the hash must take every piece.
    installer_ = scratch_.path() / "setup.exe";
    std::string content;
    // The content is the same on every run: "0;7919;15838;" and so on, until it first reaches
    // 200,000 bytes.
    for (int i = 0; content.size() < 200'000; ++i) content += std::to_string(i * 7919) + ";";
    std::ofstream(installer_, std::ios::binary) << content;
    // The expected digest comes from openssl, so the hash is not checked against itself. With `-r`
    // the digest is printed first and the file name after it, hence the first 64 characters. The
    // stream above was a temporary, closed at the end of its statement, so openssl reads the
    // complete file.
    auto digest = platform::run_and_capture(VH_OPENSSL, {"dgst", "-sha256", "-r", installer_.string()});
    ASSERT_TRUE(digest && digest->exit_code == 0);
    feed_.size = content.size();
    feed_.sha256 = digest->standard_output.substr(0, 64);
    content_ = content;
  }

  void write(const std::string& content) { std::ofstream(installer_, std::ios::binary | std::ios::trunc) << content; }

  ScratchFolder scratch_;
  fs::path installer_;
  std::string content_;
  Feed feed_;
};

TEST_F(FileCheck, TakesTheFileTheFeedDescribes) {
  auto checked = check_downloaded_file(installer_, feed_);
  EXPECT_TRUE(checked) << checked.message();
  for (char& c : feed_.sha256) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_TRUE(check_downloaded_file(installer_, feed_)) << "upper-case digits in the feed";
}

TEST_F(FileCheck, RefusesAFileOfAnotherSize) {
  write(content_.substr(0, content_.size() - 1));
  EXPECT_EQ(check_downloaded_file(installer_, feed_).message(),
            "update file refused: it holds " + std::to_string(content_.size() - 1) + " bytes, the feed says " +
                std::to_string(content_.size()));
}

TEST_F(FileCheck, RefusesAFileOfTheSameSizeWithOtherBytes) {
  // Flipping the lowest bit of one byte keeps the length, so the size check passes and only the
  // hash can notice. First, middle and last byte show that no stretch is skipped.
  for (std::size_t at : {std::size_t{0}, content_.size() / 2, content_.size() - 1}) {
    std::string changed = content_;
    changed[at] ^= 1;
    write(changed);
    auto checked = check_downloaded_file(installer_, feed_);
    ASSERT_FALSE(checked) << "byte " << at;
    EXPECT_TRUE(checked.message().starts_with("update file refused: its SHA-256 is ")) << checked.message();
    EXPECT_TRUE(checked.message().ends_with(", the feed says " + feed_.sha256)) << checked.message();
  }
}

// The refusal names the size because that is read before any hashing.
TEST_F(FileCheck, RefusesAMissingFile) {
  fs::remove(installer_);
  auto checked = check_downloaded_file(installer_, feed_);
  ASSERT_FALSE(checked);
  EXPECT_TRUE(checked.message().starts_with("update file refused: cannot read its size: ")) << checked.message();
}

}  // namespace
}  // namespace vh::selfupdate
