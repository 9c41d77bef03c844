// Verifying installed files against their record: what is missing, what is damaged, and stopping part way.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "archive/codec.hpp"
#include "games/verify_files.hpp"

namespace fs = std::filesystem;

namespace {

// Verifies a small installed game written to a temporary folder, with a record built from the same
// bytes. add() writes a file and records its size and CRC-32 together, so the two agree until a
// test spoils the disk. One test runs a table of such changes, another stops the run from its own
// progress callback, and the last asks for a title without a record.
std::uint32_t crc_of(const std::string& bytes) {
  return vh::archive::crc32_update(0, {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
}

class Verify : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() / ("vh-verify-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                                           "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // The table test calls SetUp again for each case, so what the case before spoiled is cleared
    // first. The record is reset below for the same reason; otherwise it would list its files
    // twice.
    fs::remove_all(folder_);
    fs::create_directories(folder_ / "data");
    record_ = {};
    record_.files.push_back({"data", true, 0, 0, 0, 0, 0});
    add("data/a.bin", std::string(3 * 1024 * 1024, 'a'));  // several reads
    add("b.txt", "bravo");
    add("empty.txt", "");
  }
  void TearDown() override { fs::remove_all(folder_); }

  void add(const std::string& path, const std::string& bytes) {
    // The parent folder must exist already, as the stream does not create it. The temporary stream
    // closes at the end of the statement, before anything reads the file.
    std::ofstream(folder_ / path, std::ios::binary) << bytes;
    record_.files.push_back({path, false, bytes.size(), bytes.size(), crc_of(bytes), 0, 0});
  }

  fs::path folder_;
  vh::games::InstalledRecord record_;
};

TEST_F(Verify, TellsMissingFromDamagedFiles) {
  struct Case {
    const char* what;
    void (*spoil)(const fs::path& folder);
    std::vector<std::string> missing;
    std::vector<std::string> damaged;
  };
  // Missing means nothing is at the path; something there of the wrong size, content or kind
  // counts as damaged.
  const std::vector<Case> cases = {
      {"all whole", [](const fs::path&) {}, {}, {}},
      {"a file deleted", [](const fs::path& f) { fs::remove(f / "b.txt"); }, {"b.txt"}, {}},
      {"a folder deleted", [](const fs::path& f) { fs::remove_all(f / "data"); }, {"data", "data/a.bin"}, {}},
      {"a file cut short", [](const fs::path& f) { fs::resize_file(f / "data/a.bin", 1000); }, {}, {"data/a.bin"}},
      {"the same size, one byte changed",
       [](const fs::path& f) {
         std::fstream file(f / "data/a.bin", std::ios::in | std::ios::out | std::ios::binary);
         // Byte 2,097,157 of 3,145,728. Opening for reading as well keeps the file from being
         // truncated, so the size still matches and only the CRC-32 can tell.
         file.seekp(2 * 1024 * 1024 + 5);
         file.put('b');
       },
       {}, {"data/a.bin"}},
      {"a folder where a file was", [](const fs::path& f) { fs::remove(f / "b.txt"); fs::create_directory(f / "b.txt"); }, {}, {"b.txt"}},
      {"an empty file that grew", [](const fs::path& f) { std::ofstream(f / "empty.txt") << "x"; }, {}, {"empty.txt"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    c.spoil(folder_);
    std::uint64_t last_done = 0, last_total = 0;
    const auto report = vh::games::verify_installed_files(record_, folder_, nullptr, [&](std::uint64_t done, std::uint64_t total) {
      EXPECT_GE(done, last_done);
      last_done = done;
      last_total = total;
    });
    ASSERT_TRUE(report) << report.message();
    // The three files count even when missing; the recorded folder does not.
    EXPECT_EQ(report->checked, 3u);
    EXPECT_EQ(report->missing, c.missing);
    EXPECT_EQ(report->damaged, c.damaged);
    // The bar ends full, whatever was found.
    EXPECT_EQ(last_total, 3u * 1024 * 1024 + 5);
    EXPECT_EQ(last_done, last_total);
  }
}

// Part way through a file: the progress comes every few MiB, so the file is longer than that.
TEST_F(Verify, AStopEndsItWithItsOwnText) {
  add("data/long.bin", std::string(12 * 1024 * 1024, 'l'));
  vh::games::CancelSignal stop;
  const auto report = vh::games::verify_installed_files(record_, folder_, &stop, [&](std::uint64_t done, std::uint64_t) {
    // Waits for the first bytes done, so the stop lands during the work rather than before it.
    if (done > 0) stop.cancel();
  });
  ASSERT_FALSE(report);
  EXPECT_EQ(report.message(), vh::games::kVerifyCancelled);
}

TEST_F(Verify, ATitleWithoutARecordOfItsFilesIsRefused) {
  vh::platform::Folders folders;
  folders.game_library = folder_;
  // Nothing creates this folder, or one for Nebula in the library, so there is no record to find.
  folders.launcher_data = folder_ / "launcher";
  const auto report = vh::games::verify_game_files("Nebula", folders, nullptr, {});
  ASSERT_FALSE(report);
  EXPECT_EQ(report.message(), "Les fichiers de Nebula ne peuvent pas être vérifiés : la liste de ce qui a été installé manque.");
}

}  // namespace
