// The diagnostics log: what a line may hold, its UTC time, order, rotation, and a disk it cannot write.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "util/log.hpp"

namespace {

namespace fs = std::filesystem;
using vh::log::Rotation;
using vh::log::Writer;

class LogFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device random;
    folder_ = fs::temp_directory_path() / ("vh-log-test-" + std::to_string(random()));
    fs::create_directories(folder_);
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }
  static std::vector<std::string> lines_of(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  /** The event of a line, without its time stamp. */
  static std::string event_of(const std::string& line) { return line.substr(line.find(' ') + 1); }
  fs::path folder_;
};

TEST(LogText, AddressesLoseQueryFragmentAndUserInformation) {
  struct Case {
    std::string in;
    std::string out;
  };
  const std::vector<Case> cases = {
      {"plain text, no address", "plain text, no address"},
      {"download https://cdn.example.com/a/game.zip?token=s3cret&x=1: done",
       "download https://cdn.example.com/a/game.zip: done"},
      {"https://cdn.example.com/game.zip#part", "https://cdn.example.com/game.zip"},
      {"https://user:p4ss@cdn.example.com:8443/f?sig=1", "https://cdn.example.com:8443/f"},
      {"https://cdn.example.com?session=abc", "https://cdn.example.com"},
      {"two: http://a.test/x?q=1 and \"wss://b.test/y?t=2\" end", "two: http://a.test/x and \"wss://b.test/y\" end"},
      {"failed: cannot reach https://a.test/p?k=v\nsecond line", "failed: cannot reach https://a.test/p second line"},
      {"no scheme ://host/x?q=1 stays", "no scheme ://host/x?q=1 stays"},
      {"tab\there\r", "tab here "},
  };
  for (const Case& c : cases) EXPECT_EQ(vh::log::redact(c.in), c.out) << c.in;
  EXPECT_EQ(vh::log::address_without_query("https://u:p@h.test/a/b?c=d#e"), "https://h.test/a/b");
}

TEST(LogText, TimesAreUtcWithMilliseconds) {
  using namespace std::chrono;
  EXPECT_EQ(vh::log::utc_timestamp(system_clock::time_point{}), "1970-01-01T00:00:00.000Z");
  const auto leap_evening = sys_days{year{2024} / February / 29} + hours{23} + minutes{59} + seconds{59} + milliseconds{7};
  EXPECT_EQ(vh::log::utc_timestamp(time_point_cast<system_clock::duration>(leap_evening)), "2024-02-29T23:59:59.007Z");
}

TEST_F(LogFolder, EachEventIsOneStampedLineInOrderAndTheFolderIsMade) {
  const fs::path file = folder_ / "state" / "varnholt-launcher" / "launcher.log";
  fs::create_directories(file.parent_path());
  // Lines from an earlier run are continued, not overwritten.
  std::ofstream(file, std::ios::binary) << "2026-01-01T00:00:00.000Z earlier run\n";
  {
    Writer writer(file);
    writer.write("start Varnholt Launcher 0.1.0");
    writer.write("command check_game_installed \"Nebula Drift\": ok true (3 ms)");
    writer.write("download https://h.test/g.zip?token=abc: done");
  }  // the destructor writes what is queued
  auto lines = lines_of(file);
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(event_of(lines[0]), "earlier run");
  lines.erase(lines.begin());
  for (const std::string& line : lines) {
    ASSERT_GE(line.size(), 25u);
    EXPECT_EQ(line[4], '-');
    EXPECT_EQ(line[10], 'T');
    EXPECT_EQ(line.substr(23, 2), "Z ") << line;
  }
  EXPECT_EQ(event_of(lines[0]), "start Varnholt Launcher 0.1.0");
  EXPECT_EQ(event_of(lines[1]), "command check_game_installed \"Nebula Drift\": ok true (3 ms)");
  EXPECT_EQ(event_of(lines[2]), "download https://h.test/g.zip: done");
}

TEST_F(LogFolder, AFullFileMovesAsideAndOnlyTheNewestFilesAreKept) {
  const fs::path file = folder_ / "launcher.log";
  constexpr int kEvents = 200;
  {
    Writer writer(file, Rotation{400, 3});
    for (int i = 0; i < kEvents; ++i) {
      writer.write("event " + std::to_string(i));
      if (i % 37 == 0) writer.flush();  // several batches, as in a real run
    }
  }
  EXPECT_FALSE(fs::exists(folder_ / "launcher.log.3"));
  std::vector<std::string> events;
  for (const fs::path& part : {folder_ / "launcher.log.2", folder_ / "launcher.log.1", file}) {
    ASSERT_TRUE(fs::exists(part)) << part;
    EXPECT_LE(fs::file_size(part), 400u) << part;
    for (const std::string& line : lines_of(part)) events.push_back(event_of(line));
  }
  // The three files hold the latest events, contiguous and in order, up to the last one.
  ASSERT_FALSE(events.empty());
  const int first = std::stoi(events.front().substr(6));
  EXPECT_GT(first, 0);
  ASSERT_EQ(events.size(), static_cast<std::size_t>(kEvents - first));
  for (std::size_t i = 0; i < events.size(); ++i) EXPECT_EQ(events[i], "event " + std::to_string(first + static_cast<int>(i)));
}

TEST_F(LogFolder, AnUnwritablePlaceLosesTheLinesAndNothingElse) {
  // A regular file where the folder should be: neither the folder nor the log can be made.
  std::ofstream(folder_ / "blocked") << "x";
  std::vector<fs::path> places = {folder_ / "blocked" / "launcher.log"};
#ifndef _WIN32
  places.push_back("/dev/full");  // every write fails as on a full disk
#endif
  for (const fs::path& place : places) {
    Writer writer(place);
    for (int i = 0; i < 100; ++i) writer.write("event " + std::to_string(i));
    writer.flush();
    writer.write("after the failure");
    writer.flush();
  }
  EXPECT_FALSE(fs::exists(folder_ / "blocked" / "launcher.log"));
  // The process-wide log writes nothing before it is started, and does not fail either.
  vh::log::line("before start");
  vh::log::flush();
}

}  // namespace
