// download_and_install_game against the local HTTPS scenario server, with folders in a temporary place.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <sys/wait.h>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "archive/zip_extract.hpp"
#include "games/install.hpp"
#include "net/https_get.hpp"
#include "scenario_server.hpp"

namespace fs = std::filesystem;
using vh::test::pattern_bytes;
using vh::test::ScenarioServer;

namespace {

struct Event {
  std::string name;
  nlohmann::json payload;
};

class RecordingSink final : public vh::EventSink {
 public:
  void emit(std::string_view name, const nlohmann::json& payload) override {
    std::lock_guard lock(mutex_);
    events_.push_back({std::string(name), payload});
  }
  void clear() {
    std::lock_guard lock(mutex_);
    events_.clear();
  }
  std::vector<Event> events() const {
    std::lock_guard lock(mutex_);
    return events_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<Event> events_;
};

std::string read_file(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream content;
  content << file.rdbuf();
  return content.str();
}

std::string errno_text(int error) { return std::generic_category().message(error); }

// Progress strictly grows to the body size with one fixed total, then (when given) exactly one status.
void expect_download_events(const std::vector<Event>& events, std::uint64_t body_size, std::uint64_t total,
                            const std::optional<std::string>& status) {
  std::size_t progress_count = events.size();
  if (status) {
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back().name, "install-status");
    EXPECT_EQ(events.back().payload, nlohmann::json(*status));
    --progress_count;
  }
  std::uint64_t previous = 0;
  for (std::size_t i = 0; i < progress_count; ++i) {
    const Event& event = events[i];
    ASSERT_EQ(event.name, "download-progress") << "event " << i;
    ASSERT_TRUE(event.payload.is_object());
    ASSERT_EQ(event.payload.size(), 2u);
    ASSERT_TRUE(event.payload["progress"].is_number_unsigned());
    ASSERT_TRUE(event.payload["total"].is_number_unsigned());
    const auto progress = event.payload["progress"].get<std::uint64_t>();
    EXPECT_GT(progress, previous) << "event " << i;
    EXPECT_EQ(event.payload["total"].get<std::uint64_t>(), total) << "event " << i;
    previous = progress;
  }
  EXPECT_EQ(previous, body_size);
}

class Install : public ::testing::Test {
 protected:
  void SetUp() override {
    server_ = &ScenarioServer::instance();
    root_ = vh::test::make_temp_folder();
    folders_.temp = root_ / "temp";
    folders_.game_library = root_ / "games";
    fs::create_directories(folders_.temp);
    log_start_ = server_->log().size();
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }

  vh::Result<void> install(std::string_view name, const std::string& url, RecordingSink& sink) {
    return vh::games::download_and_install_game(name, url, folders_, sink);
  }
  vh::Result<void> install(std::string_view name, const std::string& url) { return install(name, url, sink_); }

  // The log lines of this test. Ends with a request of its own, so anything an earlier call might
  // still have had on its way to the server is in the log by then.
  std::vector<std::string> server_log_of_this_test() {
    struct Discard final : vh::net::ResponseReceiver {
      vh::Result<void> head(std::uint64_t) override { return vh::success(); }
      vh::Result<void> chunk(std::string_view) override { return vh::success(); }
    } discard;
    EXPECT_TRUE(vh::net::https_get(server_->url("/body/1/sentinel"), discard));
    std::vector<std::string> lines = server_->log();
    lines.erase(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(log_start_));
    return lines;
  }

  fs::path download_folder() const { return folders_.temp / "VHLauncher"; }
  fs::path game_folder(std::string_view name) const { return folders_.game_library / name; }

  ScenarioServer* server_ = nullptr;
  fs::path root_;
  vh::platform::Folders folders_;
  RecordingSink sink_;
  std::size_t log_start_ = 0;
};

const std::vector<std::string> kSentinelOnly = {"connection", "GET /body/1/sentinel"};

TEST_F(Install, RefusesAnAddressThatIsNotHttpsBeforeAnythingIsCreatedOrSent) {
  const std::string port = std::to_string(server_->port());
  const std::vector<std::string> urls = {
      "http://127.0.0.1:" + port + "/body/10/game.zip",
      "HTTP://127.0.0.1:" + port + "/x",
      "ftp://127.0.0.1:" + port + "/game.zip",
      "file:///etc/hostname",
      "127.0.0.1:" + port + "/body/10/game.zip",
      "//127.0.0.1:" + port + "/x.zip",
      "https://127.0.0.1:" + port + std::string("/body/10/a\0.zip", 15),
      "",
  };
  for (const std::string& url : urls) {
    SCOPED_TRACE(url);
    const vh::Result<void> result = install("Space Game", url);
    ASSERT_FALSE(result);
    EXPECT_FALSE(result.message().empty());
  }
  EXPECT_TRUE(sink_.events().empty());
  EXPECT_TRUE(fs::is_empty(folders_.temp));
  EXPECT_FALSE(fs::exists(folders_.game_library));
  EXPECT_EQ(server_log_of_this_test(), kSentinelOnly);
}

TEST_F(Install, RefusesANameThatIsNotPathSafeBeforeAnythingIsCreatedOrSent) {
  for (const std::string name : {"", "..", ".", "../Other", "a/../../b", "/abs"}) {
    SCOPED_TRACE(name);
    const vh::Result<void> result = install(name, server_->url("/body/10/game.zip"));
    ASSERT_FALSE(result);
    EXPECT_FALSE(result.message().empty());
  }
  EXPECT_TRUE(sink_.events().empty());
  EXPECT_TRUE(fs::is_empty(folders_.temp));
  EXPECT_FALSE(fs::exists(folders_.game_library));
  EXPECT_EQ(server_log_of_this_test(), kSentinelOnly);
}

// Whatever body arrives under an archive address is saved whole as game.zip, announced chunk by chunk,
// and handed to the ZIP reader, whose own failure text is the command's (none of these is an archive).
struct ArchiveBodyCase {
  const char* path;
  std::string body;
  std::uint64_t total;
};

TEST_F(Install, SavesWhateverBodyArrivesAsTheArchiveAndReportsTheZipReadersError) {
  const std::string not_found_page =
      "<!DOCTYPE html><html><head><title>404</title></head><body><h1>Not Found</h1></body></html>\n";
  const std::vector<ArchiveBodyCase> cases = {
      {"/body/300000/game.zip", pattern_bytes(300000), 300000},
      {"/nolength/300000/game.zip", pattern_bytes(300000), 0},
      {"/redirect/body/70000/game.zip", pattern_bytes(70000), 70000},
      {"/notfound/game.zip", not_found_page, not_found_page.size()},
      {"/body/2000/GAME.ZIP", pattern_bytes(2000), 2000},
      {"/body/0/game.zip", "", 0},
  };
  for (const ArchiveBodyCase& test : cases) {
    SCOPED_TRACE(test.path);
    RecordingSink sink;
    const std::string name = "Space Game";
    const vh::Result<void> result = install(name, server_->url(test.path), sink);

    const fs::path archive = game_folder(name) / "game.zip";
    ASSERT_TRUE(fs::is_regular_file(archive));
    EXPECT_EQ(read_file(archive), test.body);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.message(), vh::archive::extract_zip(archive, game_folder(name)).message());
    expect_download_events(sink.events(), test.body.size(), test.total, "Extracting...");
    EXPECT_TRUE(fs::is_directory(download_folder()));
    EXPECT_TRUE(fs::is_empty(download_folder()));
  }
}

TEST_F(Install, UnpacksTheArchiveIntoTheGameFolderKeepsOtherFilesAndDeletesIt) {
  const fs::path folder = game_folder("Space Game");
  fs::create_directories(folder);
  std::ofstream(folder / "keep.txt") << "mine";
  std::ofstream(folder / "readme.txt") << "an older readme that is longer than the new one";

  const vh::Result<void> result = install("Space Game", server_->url("/zip/game.zip"));
  ASSERT_TRUE(result) << result.message();
  EXPECT_EQ(read_file(folder / "Game" / "bin" / "game.exe"), "MZ" + pattern_bytes(40000));
  EXPECT_EQ(read_file(folder / "readme.txt"), "read me\n");
  EXPECT_EQ(read_file(folder / "keep.txt"), "mine");
  EXPECT_FALSE(fs::exists(folder / "game.zip"));
  const std::vector<Event> events = sink_.events();
  ASSERT_FALSE(events.empty());
  const auto size = events.front().payload["total"].get<std::uint64_t>();
  EXPECT_GT(size, 0u);
  expect_download_events(events, size, size, "Extracting...");
}

// Anything that does not end in .zip (a query after it included) is an installer kept in the download folder.
TEST_F(Install, SavesAnInstallerAsSetupNameExeInTheDownloadFolderAndReportsAStartFailure) {
  struct InstallerCase {
    const char* name;
    const char* path;
    const char* saved_as;  // inside the download folder
  };
  for (const InstallerCase& test : std::vector<InstallerCase>{
           {"Space Game", "/body/5000/setup.exe", "setup_Space Game.exe"},
           {"Space Game", "/body/5000/game.zip?token=1", "setup_Space Game.exe"},
           {"Space Game", "/body/5000/game.zip.exe", "setup_Space Game.exe"},
           {"AC/DC", "/body/5000/setup", "setup_AC%2FDC.exe"},  // one file, never a sub-folder
       }) {
    SCOPED_TRACE(test.path);
    RecordingSink sink;
    const vh::Result<void> result = install(test.name, server_->url(test.path), sink);

    const fs::path installer = download_folder() / test.saved_as;
    ASSERT_TRUE(fs::is_regular_file(installer));
    EXPECT_EQ(read_file(installer), pattern_bytes(5000));
    // Pattern bytes are no program: starting them fails, and the file stays for the next attempt.
    ASSERT_FALSE(result);
    EXPECT_FALSE(result.message().empty());
    expect_download_events(sink.events(), 5000, 5000, "Installing...");
    EXPECT_FALSE(fs::exists(folders_.game_library));
  }
}

TEST_F(Install, RunsTheInstallerWithoutArgumentsIgnoresItsExitCodeAndDeletesIt) {
  const fs::path marker = root_ / "installer-ran";
  const vh::Result<void> result = install("Space Game", server_->url("/script/3/setup.exe?marker=" + marker.string()));
  ASSERT_TRUE(result) << result.message();
  EXPECT_EQ(read_file(marker), "0\n");  // the installer saw no arguments
  EXPECT_FALSE(fs::exists(download_folder() / "setup_Space Game.exe"));
  EXPECT_TRUE(fs::is_directory(download_folder()));
  const std::vector<Event> events = sink_.events();
  ASSERT_FALSE(events.empty());
  expect_download_events(events, events.front().payload["total"].get<std::uint64_t>(),
                         events.front().payload["total"].get<std::uint64_t>(), "Installing...");
}

TEST_F(Install, ConnectionCutMidBodyFailsAndLeavesThePartialArchive) {
  const vh::Result<void> result = install("Space Game", server_->url("/cut/300000/100000/game.zip"));
  ASSERT_FALSE(result);
  EXPECT_FALSE(result.message().empty());
  EXPECT_EQ(read_file(game_folder("Space Game") / "game.zip"), pattern_bytes(100000));
  expect_download_events(sink_.events(), 100000, 300000, std::nullopt);
}

TEST_F(Install, NoServerLeavesOnlyTheDownloadFolder) {
  // Nothing listens on port 1 of the loopback address.
  const vh::Result<void> result = install("Space Game", "https://127.0.0.1:1/game.zip");
  ASSERT_FALSE(result);
  EXPECT_FALSE(result.message().empty());
  EXPECT_TRUE(sink_.events().empty());
  EXPECT_TRUE(fs::is_directory(download_folder()));
  EXPECT_TRUE(fs::is_empty(download_folder()));
  EXPECT_FALSE(fs::exists(folders_.game_library));
}

TEST_F(Install, RedirectToPlainHttpIsNotFollowed) {
  const vh::Result<void> result = install("Space Game", server_->url("/redirect-http/body/10/game.zip"));
  ASSERT_FALSE(result);
  EXPECT_FALSE(result.message().empty());
  EXPECT_TRUE(sink_.events().empty());
  EXPECT_FALSE(fs::exists(folders_.game_library));
  // No second connection: the plain-http hop was never tried.
  const std::vector<std::string> expected = {"connection", "GET /redirect-http/body/10/game.zip", "connection",
                                             "GET /body/1/sentinel"};
  EXPECT_EQ(server_log_of_this_test(), expected);
}

// Disk failures end the command with the file system's own description.
TEST_F(Install, DiskFailuresReportTheSystemsDescription) {
  struct DiskCase {
    const char* what;
    void (*prepare)(const vh::platform::Folders&);
    int expected_errno;
    bool requested;  // the download started (and then sent its progress) before the failure
  };
  const std::vector<DiskCase> cases = {
      {"temporary folder is a file",
       [](const vh::platform::Folders& f) {
         fs::remove_all(f.temp);
         std::ofstream(f.temp) << "x";
       },
       ENOTDIR, false},
      {"game library is a file", [](const vh::platform::Folders& f) { std::ofstream(f.game_library) << "x"; },
       ENOTDIR, true},
      {"archive target is a folder",
       [](const vh::platform::Folders& f) { fs::create_directories(f.game_library / "Space Game" / "game.zip"); },
       EISDIR, true},
      {"disk full",
       [](const vh::platform::Folders& f) {
         fs::create_directories(f.game_library / "Space Game");
         fs::create_symlink("/dev/full", f.game_library / "Space Game" / "game.zip");
       },
       ENOSPC, true},
  };
  for (const DiskCase& test : cases) {
    SCOPED_TRACE(test.what);
    TearDown();
    SetUp();
    test.prepare(folders_);
    const vh::Result<void> result = install("Space Game", server_->url("/body/1000/game.zip"));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.message(), errno_text(test.expected_errno));
    for (const Event& event : sink_.events()) EXPECT_EQ(event.name, "download-progress");
    sink_.clear();
    const std::vector<std::string> log = server_log_of_this_test();
    EXPECT_EQ(std::count(log.begin(), log.end(), "GET /body/1000/game.zip"), test.requested ? 1 : 0);
  }
}

// Each install blocks only its own thread: one whose server stalls does not hold up another.
TEST_F(Install, AStalledDownloadDoesNotHoldUpAnotherInstall) {
  RecordingSink stalled_sink;
  std::atomic<bool> stalled_done = false;
  std::optional<vh::Result<void>> stalled_result;
  std::thread stalled([&] {
    stalled_result.emplace(install("Stalled", server_->url("/stall/4000/t1/game.zip"), stalled_sink));
    stalled_done = true;
  });
  bool requested = false;
  for (int i = 0; i < 500 && !requested; ++i) {
    const std::vector<std::string> log = server_->log();
    requested = std::count(log.begin(), log.end(), "GET /stall/4000/t1/game.zip") == 1;
    if (!requested) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_TRUE(requested);

  RecordingSink other_sink;
  const vh::Result<void> other = install("Other", server_->url("/body/3000/game.zip"), other_sink);
  EXPECT_FALSE(stalled_done);
  expect_download_events(other_sink.events(), 3000, 3000, "Extracting...");
  EXPECT_EQ(read_file(game_folder("Other") / "game.zip"), pattern_bytes(3000));
  EXPECT_EQ(other.message(),
            vh::archive::extract_zip(game_folder("Other") / "game.zip", game_folder("Other")).message());

  server_->release("t1");
  stalled.join();
  expect_download_events(stalled_sink.events(), 4000, 4000, "Extracting...");
  EXPECT_EQ(read_file(game_folder("Stalled") / "game.zip"), pattern_bytes(4000));
}

// The developer CLI prints one JSON line per event, then null; a failure goes to standard error, status 1.
TEST_F(Install, CommandLinePrintsEachEventAsAJsonLine) {
  struct CliCase {
    const char* path;
    int exit_status;
    std::string standard_error;
  };
  const std::vector<CliCase> cases = {
      {"/cut/300000/100000/game.zip", 1, "transfer closed with 200000 bytes remaining to read\n"},
      {"/zip/game.zip", 0, ""},
  };
  for (const CliCase& test : cases) {
    SCOPED_TRACE(test.path);
    const fs::path out = root_ / "stdout", err = root_ / "stderr";
    const std::string command = "HOME='" + root_.string() + "' TMPDIR='" + folders_.temp.string() + "' '" +
                                VH_GAMES_CLI + "' install 'Space Game' '" + server_->url(test.path) + "' >'" +
                                out.string() + "' 2>'" + err.string() + "'";
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), test.exit_status);
    EXPECT_EQ(read_file(err), test.standard_error);

    std::istringstream lines(read_file(out));
    std::vector<Event> events;
    std::string line, last;
    while (std::getline(lines, line)) {
      if (line == "null") {
        last = line;
        break;
      }
      const nlohmann::json parsed = nlohmann::json::parse(line);
      EXPECT_EQ(parsed.size(), 2u);
      events.push_back({parsed.at("event").get<std::string>(), parsed.at("payload")});
    }
    EXPECT_FALSE(std::getline(lines, line)) << "output after null: " << line;
    ASSERT_FALSE(events.empty());
    const auto total = events.front().payload["total"].get<std::uint64_t>();
    if (test.exit_status == 0) {
      EXPECT_EQ(last, "null");
      expect_download_events(events, total, total, "Extracting...");
    } else {
      EXPECT_EQ(last, "");
      expect_download_events(events, 100000, 300000, std::nullopt);
    }
  }
}

}  // namespace
