// download_and_install_game against the local HTTPS scenario server, with folders in a temporary place.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <map>
#include <unistd.h>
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
#include "games/check.hpp"
#include "games/download.hpp"
#include "games/install.hpp"
#include "net/https_get.hpp"
#include "scenario_server.hpp"

namespace fs = std::filesystem;
using vh::test::pattern_bytes;
using vh::test::ScenarioServer;

namespace {

// The jobs a test's installs run, by title, so that the test can stop one as the download queue would. Only while
// the job runs: `stop` must not be called once its install returned.
class StartedJobs {
 public:
  void attach(vh::games::InstallOptions& options) {
    options.started = [this](vh::games::InstallJob& job) {
      std::lock_guard lock(mutex_);
      jobs_[job.title()] = &job;
    };
  }
  bool stop(const std::string& title, vh::games::StopReason reason = vh::games::StopReason::kCancel) {
    std::lock_guard lock(mutex_);
    const auto it = jobs_.find(title);
    return it != jobs_.end() && it->second->stop(reason);
  }

 private:
  std::mutex mutex_;
  std::map<std::string, vh::games::InstallJob*> jobs_;
};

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
    ASSERT_EQ(event.payload.size(), 3u);
    ASSERT_TRUE(event.payload["gameName"].is_string());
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

  // One try only unless a test asks for more: the tests of a single try then see exactly one transfer.
  vh::Result<void> install(std::string_view name, const std::string& url, RecordingSink& sink) {
    return vh::games::download_and_install_game(name, url, folders_, sink, options_);
  }
  vh::Result<void> install(std::string_view name, const std::string& url) { return install(name, url, sink_); }

  // The log lines of this test. Ends with a request of its own, so anything an earlier call might
  // still have had on its way to the server is in the log by then.
  std::vector<std::string> server_log_of_this_test() {
    struct Discard final : vh::net::ResponseReceiver {
      vh::Result<void> head(const vh::net::ResponseHead&) override { return vh::success(); }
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
  // Download, then unpack: the streamed path has tests of its own (its extra range request for the archive's
  // end would show in every server log here).
  vh::games::InstallOptions options_ = [] {
    vh::games::InstallOptions options;
    options.retry_delays.clear();
    options.stream_tail = 0;
    return options;
  }();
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

// Whatever 2xx body arrives under an archive address is saved whole as game.zip, announced chunk by chunk,
// and handed to the ZIP reader, whose own failure text is the command's (none of these is an archive).
// The bodies are the successful downloads of the table shared with the Windows client's tests.
TEST_F(Install, SavesWhateverBodyArrivesAsTheArchiveAndReportsTheZipReadersError) {
  std::vector<vh::test::DownloadCase> cases;
  for (const auto& test : vh::test::download_cases())
    if (!test.error && test.body == vh::test::Body::Pattern) cases.push_back(test);
  cases.push_back({"upper-case suffix", "/body/2000/GAME.ZIP", vh::test::Body::Pattern, 2000, 2000, std::nullopt});
  for (const auto& test : cases) {
    SCOPED_TRACE(test.what);
    RecordingSink sink;
    const std::string name = "Space Game";
    const vh::Result<void> result = install(name, server_->url(test.path), sink);

    const fs::path archive = game_folder(name) / "game.zip";
    ASSERT_TRUE(fs::is_regular_file(archive));
    EXPECT_TRUE(read_file(archive) == test.expected_body());
    ASSERT_FALSE(result);
    EXPECT_EQ(result.message(), vh::archive::extract_zip(archive, game_folder(name)).message());
    expect_download_events(sink.events(), test.expected_body().size(), test.total, "Extracting...");
    EXPECT_TRUE(fs::is_directory(download_folder()));
    EXPECT_TRUE(fs::is_empty(download_folder()));
  }
}

// An answer that is not the file is never written nor run: refusals end the install at once with a text naming the
// status; 408, 429 and 5xx are asked again (here twice) before they do. Nothing of the error page stays.
TEST_F(Install, AnErrorAnswerIsNeverWrittenNorRunAndSaysItsStatus) {
  struct StatusCase {
    const char* what;
    std::string path;
    std::size_t requests;
    std::string error;
  };
  const std::string gone = "Le serveur a répondu 404 (Not Found). Le fichier n'est plus disponible à cette adresse : "
                           "réessayez plus tard ou signalez-le au support.";
  const std::string busy = "Le serveur a répondu 503 (Service Unavailable). Il est peut-être surchargé ou en "
                           "maintenance : réessayez dans quelques minutes.";
  const std::vector<StatusCase> cases = {
      {"404 page, archive", "/notfound/game.zip", 1, gone},
      {"404 page, installer", "/notfound/setup.exe", 1, gone},
      {"503, archive", "/status/503/game.zip", 3, busy},
      {"503, installer", "/status/503/setup.exe", 3, busy},
      {"403, installer", "/status/403/setup.exe", 1,
       "Le serveur a répondu 403 (Forbidden). L'accès au fichier est refusé : reconnectez-vous, puis réessayez."},
  };
  options_.retry_delays = {std::chrono::milliseconds(10), std::chrono::milliseconds(10)};
  for (const StatusCase& test : cases) {
    SCOPED_TRACE(test.what);
    TearDown();
    SetUp();
    RecordingSink sink;
    const vh::Result<void> result = install("Space Game", server_->url(test.path), sink);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.message(), test.error);
    for (const Event& event : sink.events()) EXPECT_EQ(event.name, "download-retry");
    EXPECT_EQ(sink.events().size(), test.requests - 1);
    std::size_t requests = 0;
    for (const std::string& line : server_log_of_this_test())
      requests += line.rfind("GET ", 0) == 0 && line.find("sentinel") == std::string::npos;
    EXPECT_EQ(requests, test.requests);
    EXPECT_FALSE(fs::exists(game_folder("Space Game")));
    EXPECT_TRUE(fs::is_empty(download_folder()));
  }
}

std::string unique_id();

// A 503 to the request for the rest after a cut keeps the part on disk; a later try asks for the rest again.
TEST_F(Install, ABusyAnswerToTheRequestForTheRestKeepsThePartOnDisk) {
  options_.retry_delays = {std::chrono::milliseconds(10), std::chrono::milliseconds(10), std::chrono::milliseconds(10)};
  options_.stream_tail = 0;
  const std::string url =
      server_->url("/file/0/id=" + unique_id() + ",content=zip,ranges=etag,drops=1,at=1000000,rangefail=503,rangefails=1/game.zip");
  const vh::Result<void> result = install("Space Game", url);
  ASSERT_TRUE(result) << result.message();
  std::vector<std::string> ranges;
  for (const std::string& line : server_log_of_this_test())
    if (line.rfind("RANGE ", 0) == 0) ranges.push_back(line);
  ASSERT_EQ(ranges.size(), 2u);
  EXPECT_EQ(ranges[0], "RANGE bytes=1000000- IF \"v0\"");
  EXPECT_EQ(ranges[1], ranges[0]) << "the part on disk was thrown away";
  EXPECT_TRUE(fs::is_regular_file(game_folder("Space Game") / "Game" / "bin" / "game.exe"));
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
      // The install is marked in the library before anything is asked for.
      {"game library is a file", [](const vh::platform::Folders& f) { std::ofstream(f.game_library) << "x"; },
       ENOTDIR, false},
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
    const std::string command = "VARNHOLT_RETRY_DELAYS_MS= HOME='" + root_.string() + "' TMPDIR='" + folders_.temp.string() + "' '" +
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

// ---- Dropped connections, resuming, cancelling and disk space ----

using vh::test::versioned_bytes;
using namespace std::chrono_literals;

// Large bodies compared without printing them: the size and the first byte that differs.
::testing::AssertionResult holds_bytes(const fs::path& path, const std::string& expected) {
  const std::string actual = read_file(path);
  if (actual == expected) return ::testing::AssertionSuccess();
  std::size_t at = 0;
  while (at < actual.size() && at < expected.size() && actual[at] == expected[at]) ++at;
  return ::testing::AssertionFailure() << path << " holds " << actual.size() << " bytes, expected " << expected.size()
                                       << "; first difference at byte " << at;
}

// The progress events between the retries, one list per try; the retry payloads apart.
struct Tries {
  std::vector<std::vector<std::uint64_t>> progress;  // per try
  std::vector<nlohmann::json> retries;
  std::vector<std::uint64_t> totals;
  std::vector<std::string> other;  // install-status payloads
};

Tries split_tries(const std::vector<Event>& events) {
  Tries tries;
  tries.progress.emplace_back();
  for (const Event& event : events) {
    if (event.name == "download-progress") {
      EXPECT_EQ(event.payload.size(), 3u);
      tries.progress.back().push_back(event.payload["progress"].get<std::uint64_t>());
      tries.totals.push_back(event.payload["total"].get<std::uint64_t>());
    } else if (event.name == "download-retry") {
      nlohmann::json retry = event.payload;
      EXPECT_EQ(retry["gameName"], "Space Game");
      retry.erase("gameName");
      tries.retries.push_back(retry);
      tries.progress.emplace_back();
    } else {
      tries.other.push_back(event.payload.dump());
    }
  }
  return tries;
}

std::vector<std::string> range_lines(const std::vector<std::string>& log) {
  std::vector<std::string> lines;
  for (const std::string& line : log)
    if (line.rfind("RANGE ", 0) == 0) lines.push_back(line);
  return lines;
}

std::string unique_id() {
  static std::atomic<int> counter = 0;
  return std::to_string(::getpid()) + "-" + std::to_string(++counter);
}

class Resume : public Install {
 protected:
  void SetUp() override {
    Install::SetUp();
    options_.retry_delays = {10ms, 10ms, 10ms};
  }
};

// The first two tries are cut after 100,000 bytes of their body; the third gets the rest. Where the server can
// continue the same file, each try asks for what is missing; where it cannot, each starts over.
TEST_F(Resume, ADroppedConnectionIsTriedAgainFromWhereItStoppedWhenTheServerAllows) {
  struct ResumeCase {
    const char* ranges;
    std::vector<std::string> range_requests;
    std::vector<std::uint64_t> first_progress_of_try;  // the bytes already there + the first chunk's start
  };
  const std::string etag = "\"v0\"", date = "Mon, 07 Dec 2026 10:00:00 GMT";
  const std::vector<ResumeCase> cases = {
      {"etag", {"RANGE bytes=100000- IF " + etag, "RANGE bytes=200000- IF " + etag}, {0, 100000, 200000}},
      {"date", {"RANGE bytes=100000- IF " + date, "RANGE bytes=200000- IF " + date}, {0, 100000, 200000}},
      {"none", {}, {0, 0, 0}},
  };
  for (const ResumeCase& test : cases) {
    SCOPED_TRACE(test.ranges);
    RecordingSink sink;
    log_start_ = server_->log().size();
    const std::string path = "/file/300000/id=" + unique_id() + ",ranges=" + test.ranges + ",drops=2,at=100000/game.zip";
    const vh::Result<void> result = install("Space Game", server_->url(path), sink);

    const fs::path archive = game_folder("Space Game") / "game.zip";
    ASSERT_TRUE(fs::is_regular_file(archive)) << result.message();
    EXPECT_TRUE(holds_bytes(archive, versioned_bytes(300000, 0)));
    // Pattern bytes are no archive: the download was whole, and the ZIP reader says the rest.
    EXPECT_EQ(result.message(), vh::archive::extract_zip(archive, game_folder("Space Game")).message());
    EXPECT_FALSE(fs::exists(vh::games::resume_record_path(archive)));

    const Tries tries = split_tries(sink.events());
    ASSERT_EQ(tries.progress.size(), 3u);
    ASSERT_EQ(tries.retries.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
      EXPECT_EQ(tries.retries[i]["attempt"], i + 1);
      EXPECT_EQ(tries.retries[i]["attempts"], 3);
      EXPECT_EQ(tries.retries[i]["delayMs"], 10);
    }
    for (std::size_t i = 0; i < 3; ++i) {
      ASSERT_FALSE(tries.progress[i].empty()) << "try " << i;
      EXPECT_GT(tries.progress[i].front(), test.first_progress_of_try[i]) << "try " << i;
      EXPECT_LE(tries.progress[i].front(), test.first_progress_of_try[i] + 16384) << "try " << i;
    }
    EXPECT_EQ(tries.progress[2].back(), 300000u);
    for (const std::uint64_t total : tries.totals) EXPECT_EQ(total, 300000u);
    EXPECT_EQ(tries.other, std::vector<std::string>{"\"Extracting...\""});
    EXPECT_EQ(range_lines(server_log_of_this_test()), test.range_requests);
  }
}

// The file changes between the first and the second try. A server that checks If-Range sends the new file
// whole; one that ignores it sends a range of the new file, which the new validator gives away: start over.
TEST_F(Resume, AFileThatChangedBetweenTriesIsDownloadedAgainFromTheStart) {
  for (const char* ranges : {"etag", "date", "blind"}) {
    SCOPED_TRACE(ranges);
    RecordingSink sink;
    log_start_ = server_->log().size();
    const std::string id = unique_id();
    const std::string path =
        "/file/300000/id=" + id + ",ranges=" + ranges + ",drops=1,at=120000,change=1/game.zip";
    const vh::Result<void> result = install("Space Game", server_->url(path), sink);

    const fs::path archive = game_folder("Space Game") / "game.zip";
    EXPECT_TRUE(holds_bytes(archive, versioned_bytes(300000, 1)));
    EXPECT_EQ(result.message(), vh::archive::extract_zip(archive, game_folder("Space Game")).message());
    const Tries tries = split_tries(sink.events());
    ASSERT_EQ(tries.retries.size(), 1u);
    ASSERT_GE(tries.progress.size(), 2u);
    EXPECT_LE(tries.progress.back().front(), 16384u);  // the last transfer started from the first byte
    EXPECT_EQ(tries.progress.back().back(), 300000u);
    const std::vector<std::string> log = server_log_of_this_test();
    EXPECT_EQ(range_lines(log).size(), 1u);
    EXPECT_EQ(std::count(log.begin(), log.end(), "GET " + path), std::string(ranges) == "blind" ? 3 : 2);
  }
}

// Every try is cut: the install fails with the connection's text after the last one and leaves the partial
// file with its record. The next install of the same title asks for the rest only when the file is the same.
TEST_F(Resume, AfterTheLastTryThePartialFileStaysAndTheNextInstallResumesFromItWhenTheFileIsTheSame) {
  struct NextCase {
    const char* what;
    const char* change;  // from which request on the server has another file
    std::vector<std::string> next_ranges;
    int version;
  };
  const std::vector<NextCase> cases = {
      {"same file", "0", {"RANGE bytes=200000- IF \"v0\""}, 0},
      {"changed file", "4", {"RANGE bytes=200000- IF \"v0\""}, 1},
  };
  for (const NextCase& test : cases) {
    SCOPED_TRACE(test.what);
    TearDown();
    SetUp();
    const std::string path = "/file/300000/id=" + unique_id() + ",ranges=etag,drops=4,at=50000,change=" +
                             test.change + "/game.zip";
    RecordingSink failed_sink;
    const vh::Result<void> failed = install("Space Game", server_->url(path), failed_sink);
    ASSERT_FALSE(failed);
    // The last try asked for bytes 150000 on and got 50000 of them.
    EXPECT_EQ(failed.message(), "transfer closed with 100000 bytes remaining to read");
    const fs::path archive = game_folder("Space Game") / "game.zip";
    EXPECT_TRUE(holds_bytes(archive, versioned_bytes(200000, 0)));
    EXPECT_TRUE(fs::exists(vh::games::resume_record_path(archive)));
    EXPECT_EQ(split_tries(failed_sink.events()).retries.size(), 3u);

    log_start_ = server_->log().size();
    RecordingSink next_sink;
    const vh::Result<void> next = install("Space Game", server_->url(path), next_sink);
    EXPECT_TRUE(holds_bytes(archive, versioned_bytes(300000, test.version)));
    EXPECT_EQ(next.message(), vh::archive::extract_zip(archive, game_folder("Space Game")).message());
    const Tries tries = split_tries(next_sink.events());
    ASSERT_EQ(tries.progress.size(), 1u);
    EXPECT_GT(tries.progress[0].front(), test.version == 0 ? 200000u : 0u);
    EXPECT_EQ(range_lines(server_log_of_this_test()), test.next_ranges);
  }
}

// Errors that another try cannot mend fail at once: a refused redirect, an error of the disk.
TEST_F(Resume, FailuresThatAreNotAboutTheConnectionAreNotTriedAgain) {
  const vh::Result<void> refused = install("Space Game", server_->url("/redirect-http/body/10/game.zip"));
  ASSERT_FALSE(refused);
  fs::create_directories(game_folder("Full"));
  fs::create_symlink("/dev/full", game_folder("Full") / "game.zip");
  const vh::Result<void> full = install("Full", server_->url("/body/1000/game.zip"));
  EXPECT_EQ(full.message(), errno_text(ENOSPC));
  for (const Event& event : sink_.events()) EXPECT_NE(event.name, "download-retry");
}

// The developer CLI retries like the launcher; VARNHOLT_RETRY_DELAYS_MS sets its pauses, and each retry is a line.
TEST_F(Resume, CommandLineTakesItsPausesFromTheEnvironmentAndPrintsEachRetry) {
  struct CliRetryCase {
    const char* delays;
    std::vector<std::string> retry_lines;
    std::string standard_error;  // the last line
  };
  const std::vector<CliRetryCase> cases = {
      {"", {}, "transfer closed with 200000 bytes remaining to read"},
      {"10", {R"({"event":"download-retry","payload":{"attempt":1,"attempts":1,"delayMs":10,"gameName":"Space Game"}})"}, ""},
      {"10,20", {R"({"event":"download-retry","payload":{"attempt":1,"attempts":2,"delayMs":10,"gameName":"Space Game"}})"}, ""},
  };
  for (const CliRetryCase& test : cases) {
    SCOPED_TRACE(std::string("delays '") + test.delays + "'");
    // The CLI also asks for the archive's end (too short here to unpack while it arrives); the server never cuts
    // that request, only the download's first.
    const std::string path = "/file/300000/id=" + unique_id() + ",ranges=etag,drops=1,at=100000/game.zip";
    const fs::path out = root_ / "stdout", err = root_ / "stderr";
    const std::string command = std::string("VARNHOLT_RETRY_DELAYS_MS='") + test.delays + "' HOME='" +
                                root_.string() + "' TMPDIR='" + folders_.temp.string() + "' '" + VH_GAMES_CLI +
                                "' install 'Space Game' '" + server_->url(path) + "' >'" + out.string() + "' 2>'" +
                                err.string() + "'";
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    std::istringstream lines(read_file(out));
    std::vector<std::string> retries;
    for (std::string line; std::getline(lines, line);)
      if (line.find("download-retry") != std::string::npos) retries.push_back(line);
    EXPECT_EQ(retries, test.retry_lines);
    const std::string error = read_file(err);
    if (!test.standard_error.empty()) {
      EXPECT_EQ(error, test.standard_error + "\n");
    } else {
      // The whole file came: the ZIP reader, not the network, has the last word.
      EXPECT_NE(error.find("not a ZIP archive"), std::string::npos) << error;
    }
  }
}

// ---- Unpacking while the archive arrives ----

// Whether the archive's first entry (256 KiB) is unpacked whole. Its file is made as soon as the unpacking
// reaches it, before its bytes have come: only its full size says they were there.
bool first_entry_done(const fs::path& path) {
  std::error_code error;
  return fs::file_size(path, error) == 256 * 1024 && !error;
}

// Notes, at every progress event, whether the archive's first entry is already unpacked: proof that the
// unpacking ran while the download did. Given `hold_from`, the download waits there (bounded) for that entry, so
// that a busy machine cannot let the download run ahead of an unpacking that would have streamed; the bytes
// before `hold_from` must be on disk by then (the download's buffer is flushed at each MiB and at a cut).
class StreamWatchSink final : public vh::EventSink {
 public:
  explicit StreamWatchSink(fs::path first_entry, std::uint64_t hold_from = 0)
      : first_entry_(std::move(first_entry)), hold_from_(hold_from) {}
  void emit(std::string_view name, const nlohmann::json& payload) override {
    if (name == "download-progress") {
      const auto progress = payload["progress"].get<std::uint64_t>();
      const auto total = payload["total"].get<std::uint64_t>();
      if (hold_from_ > 0 && progress >= hold_from_ && progress < total / 2) {
        for (int i = 0; i < 2000 && !first_entry_done(first_entry_); ++i) std::this_thread::sleep_for(10ms);
      }
      if (total > 0 && progress < total / 2 && first_entry_done(first_entry_)) unpacked_before_half_ = true;
      last_progress_ = progress;
      total_ = total;
    }
    std::lock_guard lock(mutex_);
    nlohmann::json shown = payload;
    if (shown.is_object()) shown.erase("gameName");  // every install event names its game; the shape leaves it out
    names_.push_back(std::string(name) + (name == "download-progress" ? "" : " " + shown.dump()));
  }
  bool unpacked_before_half() const { return unpacked_before_half_; }
  std::uint64_t last_progress() const { return last_progress_; }
  std::uint64_t total() const { return total_; }
  // The event names with progress runs folded: "download-progress" once per run.
  std::vector<std::string> shape() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> folded;
    for (const std::string& name : names_)
      if (folded.empty() || folded.back() != name) folded.push_back(name);
    return folded;
  }

 private:
  fs::path first_entry_;
  std::uint64_t hold_from_;
  std::atomic<bool> unpacked_before_half_ = false;
  std::atomic<std::uint64_t> last_progress_ = 0, total_ = 0;
  mutable std::mutex mutex_;
  std::vector<std::string> names_;
};

class Streaming : public Install {
 protected:
  void SetUp() override {
    Install::SetUp();
    options_.retry_delays = {10ms, 10ms, 10ms};
    options_.stream_tail = 4096;
  }
  fs::path folder() const { return game_folder("Space Game"); }
  vh::Result<void> install_watched(const std::string& path, StreamWatchSink& sink) {
    return vh::games::download_and_install_game("Space Game", server_->url(path), folders_, sink, options_);
  }
  // The archive of the given version is unpacked whole, and nothing else is left of the install.
  void expect_installed(int version) {
    EXPECT_TRUE(holds_bytes(folder() / "Game" / "bin" / "game.exe", "MZ" + versioned_bytes(4000, version)));
    for (int index : {0, 3, 23}) {
      char name[16];
      std::snprintf(name, sizeof name, "part%02d.bin", index);
      EXPECT_TRUE(holds_bytes(folder() / "Game" / name, versioned_bytes(256 * 1024, version + index)));
    }
    EXPECT_FALSE(fs::exists(folder() / "game.zip"));
    EXPECT_FALSE(fs::exists(folder() / "game.zip.resume"));
  }
};

// With ranges the archive's end comes first, then each entry is unpacked as its bytes are on disk; without, the
// archive is downloaded, then unpacked. The result and the events are the same either way.
TEST_F(Streaming, UnpacksEachEntryWhileTheArchiveArrivesWhenTheServerServesRanges) {
  struct StreamCase {
    const char* ranges;
    bool streamed;
  };
  for (const StreamCase& test : {StreamCase{"etag", true}, StreamCase{"date", true}, StreamCase{"none", false}}) {
    SCOPED_TRACE(test.ranges);
    TearDown();
    SetUp();
    // Where the entries stream, the download waits at 1.1 MiB (its first MiB flushed) for the first entry.
    StreamWatchSink sink(folder() / "Game" / "part00.bin", test.streamed ? 1100 * 1024 : 0);
    const std::string path = "/file/0/id=" + unique_id() + ",content=zip,rate=1024,ranges=" + test.ranges + "/game.zip";
    const vh::Result<void> result = install_watched(path, sink);
    ASSERT_TRUE(result) << result.message();
    expect_installed(0);
    EXPECT_EQ(sink.unpacked_before_half(), test.streamed);
    EXPECT_EQ(sink.last_progress(), sink.total());
    EXPECT_EQ(sink.shape(), (std::vector<std::string>{"download-progress", "install-status \"Extracting...\""}));
    // The end is asked for only when the download's head names the file; never less than where the end record
    // may lie.
    const std::vector<std::string> ranges = range_lines(server_log_of_this_test());
    EXPECT_EQ(ranges, test.streamed ? std::vector<std::string>{"RANGE bytes=-65557 IF None"} : std::vector<std::string>{});
  }
}

// The download does not wait for the archive's end: an end that comes late finds part of the archive on disk
// and unpacks from there; one that comes after the download is not waited for at all.
TEST_F(Streaming, TheDownloadStartsWithoutWaitingForTheArchivesEnd) {
  for (const bool end_comes : {true, false}) {
    SCOPED_TRACE(end_comes ? "end released at the first progress event" : "end held until the download is over");
    TearDown();
    SetUp();
    const std::string token = unique_id();
    // Releases the held end once the download has begun (or never): proof that the download did not wait.
    class ReleasingSink final : public vh::EventSink {
     public:
      ReleasingSink(std::function<void()> release) : release_(std::move(release)) {}
      void emit(std::string_view name, const nlohmann::json&) override {
        if (name == "download-progress" && release_) std::exchange(release_, nullptr)();
        names_.push_back(std::string(name));
      }
      std::vector<std::string> names_;

     private:
      std::function<void()> release_;
    } sink(end_comes ? std::function<void()>([&] { server_->release(token); }) : std::function<void()>());
    const vh::Result<void> result = vh::games::download_and_install_game(
        "Space Game", server_->url("/file/0/id=" + unique_id() + ",content=zip,ranges=etag,rate=2048,endhold=" + token + "/game.zip"),
        folders_, sink, options_);
    server_->release(token);
    ASSERT_TRUE(result) << result.message();
    expect_installed(0);
    // The download's request reached the server while the end was still held.
    int requests_before_end = 0;
    for (const std::string& line : server_log_of_this_test()) {
      if (line == "END RELEASED") break;
      // The archive's requests only: the log's closing sentinel may come before the held end logs its release.
      if (line.rfind("GET /file/", 0) == 0) ++requests_before_end;
    }
    EXPECT_EQ(requests_before_end, 2);
    ASSERT_FALSE(sink.names_.empty());
    EXPECT_EQ(sink.names_.back(), "install-status");
    EXPECT_EQ(std::count(sink.names_.begin(), sink.names_.end(), "install-status"), 1);
  }
}

// A damaged entry, a connection that stays cut and a full disk end a streamed install with the text the same
// install gives when it downloads first, and nothing unpacked stays to look installed.
TEST_F(Streaming, FailuresEndAsWithoutStreamingAndLeaveNothingThatLooksInstalled) {
  struct FailCase {
    const char* what;
    const char* options;
  };
  const std::vector<FailCase> cases = {
      {"damaged entry", "content=zip,damage=1,ranges=etag,rate=512"},
      {"connection cut every time", "content=zip,ranges=etag,drops=5,at=600000"},
  };
  for (const FailCase& test : cases) {
    SCOPED_TRACE(test.what);
    std::string expected;
    {
      // The same archive installed by downloading, then unpacking.
      TearDown();
      SetUp();
      options_.stream_tail = 0;
      RecordingSink sink;
      const vh::Result<void> classic =
          install("Space Game", server_->url("/file/0/id=" + unique_id() + "," + test.options + "/game.zip"), sink);
      ASSERT_FALSE(classic);
      expected = classic.message();
    }
    TearDown();
    SetUp();
    // Both cases have had their first 600,000 bytes flushed by 1.1 MiB, well before half of the archive's 3 MiB.
    StreamWatchSink sink(folder() / "Game" / "part00.bin", 1100 * 1024);
    const vh::Result<void> result = install_watched("/file/0/id=" + unique_id() + "," + test.options + "/game.zip", sink);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.message(), expected);
    EXPECT_TRUE(sink.unpacked_before_half()) << "the failure came while streaming";
    EXPECT_LT(sink.last_progress(), sink.total()) << "the rest of the archive was never fetched";
    EXPECT_FALSE(fs::exists(folder() / "Game"));
    EXPECT_FALSE(vh::games::check_game_installed("Space Game", folders_));
    EXPECT_TRUE(fs::exists(folder() / "game.zip")) << "the archive stays, as after any failed install";
  }
}

// The archive changes between two tries: what was unpacked from the old one goes, and the new one is unpacked
// once it is whole.
TEST_F(Streaming, AnArchiveThatChangesUnderWayIsUnpackedAgainWhole) {
  StreamWatchSink sink(folder() / "Game" / "part00.bin");
  // The end comes from the old file; request 0 is cut after 1.5 MB, request 1 (If-Range of the old file) gets the new.
  const std::string path = "/file/0/id=" + unique_id() + ",content=zip,ranges=etag,drops=1,at=1500000,change=1/game.zip";
  const vh::Result<void> result = install_watched(path, sink);
  ASSERT_TRUE(result) << result.message();
  expect_installed(1);
  EXPECT_EQ(sink.shape(), (std::vector<std::string>{"download-progress", "download-retry {\"attempt\":1,\"attempts\":3,\"delayMs\":10}",
                                                    "download-progress", "install-status \"Extracting...\""}));
}

// A cancel while entries are being unpacked from the arriving archive stops both and takes everything back.
TEST_F(Streaming, ACancelStopsTheDownloadAndTheUnpackingAndTakesBackBoth) {
  StartedJobs registry;
  registry.attach(options_);
  const std::string url = server_->url("/file/0/id=" + unique_id() + ",content=zip,ranges=etag,rate=256/game.zip");
  std::atomic<bool> done = false;
  std::optional<vh::Result<void>> result;
  StreamWatchSink sink(folder() / "Game" / "part00.bin");
  std::thread install_thread([&] {
    result.emplace(vh::games::download_and_install_game("Space Game", url, folders_, sink, options_));
    done = true;
  });
  bool unpacking = false;
  for (int i = 0; i < 6000 && !unpacking && !done; ++i) {
    unpacking = first_entry_done(folder() / "Game" / "part00.bin");
    if (!unpacking) std::this_thread::sleep_for(10ms);
  }
  EXPECT_TRUE(unpacking) << "the first entry was never unpacked";
  EXPECT_TRUE(registry.stop("Space Game"));
  install_thread.join();
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(result->message(), vh::games::kInstallCancelled);
  EXPECT_LT(sink.last_progress(), sink.total());
  EXPECT_FALSE(fs::exists(folder()));
}

// Runs an install on a thread of its own; the test waits for its events and asks it to stop.
class RunningInstall {
 public:
  RunningInstall(std::function<vh::Result<void>(RecordingSink&)> run)
      : thread_([this, run = std::move(run)] {
          auto result = run(sink_);
          std::lock_guard lock(mutex_);
          result_.emplace(std::move(result));
          done_.notify_all();
        }) {}
  ~RunningInstall() {
    if (thread_.joinable()) thread_.join();
  }

  // Bounded: a test never waits forever on an install that missed its moment.
  bool wait_for_event(const std::string& name, std::chrono::seconds limit = 60s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      for (const Event& event : sink_.events())
        if (event.name == name) return true;
      if (finished()) return false;
      std::this_thread::sleep_for(5ms);
    }
    return false;
  }
  bool finished() {
    std::lock_guard lock(mutex_);
    return result_.has_value();
  }
  std::optional<vh::Result<void>> wait(std::chrono::seconds limit = 60s) {
    std::unique_lock lock(mutex_);
    done_.wait_for(lock, limit, [this] { return result_.has_value(); });
    return result_;
  }
  RecordingSink& sink() { return sink_; }

 private:
  RecordingSink sink_;
  std::mutex mutex_;
  std::condition_variable done_;
  std::optional<vh::Result<void>> result_;
  std::thread thread_;
};

class Cancel : public Install {
 protected:
  StartedJobs registry_;
  void SetUp() override {
    Install::SetUp();
    registry_.attach(options_);
  }
};

// A slow transfer is stopped; what the install wrote goes, and so does a game folder it made. A game folder that
// was there before keeps every file it held; the download folder stays.
TEST_F(Cancel, DuringTheTransferStopsItAndRemovesWhatTheInstallWrote) {
  struct CancelCase {
    const char* what;
    const char* address;  // the name the address ends with
    bool folder_before;
  };
  const std::vector<CancelCase> cases = {
      {"archive, new game folder", "game.zip", false},
      {"archive, game folder with files", "game.zip", true},
      {"installer", "setup.exe", false},
  };
  for (const CancelCase& test : cases) {
    SCOPED_TRACE(test.what);
    TearDown();
    SetUp();
    if (test.folder_before) {
      fs::create_directories(game_folder("Space Game") / "bin");
      std::ofstream(game_folder("Space Game") / "bin" / "game.exe") << "installed";
    }
    const std::string url =
        server_->url("/file/4000000/id=" + unique_id() + ",ranges=etag,rate=64/" + std::string(test.address));
    RunningInstall running([&](RecordingSink& sink) { return install("Space Game", url, sink); });
    ASSERT_TRUE(running.wait_for_event("download-progress"));
    const auto asked = std::chrono::steady_clock::now();
    EXPECT_TRUE(registry_.stop("Space Game"));
    const auto result = running.wait();
    ASSERT_TRUE(result.has_value()) << "the install did not stop";
    std::printf("stopped %lld ms after the cancel\n",
                static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                           std::chrono::steady_clock::now() - asked).count()));
    EXPECT_EQ(result->message(), vh::games::kInstallCancelled);
    EXPECT_TRUE(fs::is_directory(download_folder()));
    EXPECT_TRUE(fs::is_empty(download_folder()));
    if (test.folder_before) {
      EXPECT_EQ(read_file(game_folder("Space Game") / "bin" / "game.exe"), "installed");
      EXPECT_FALSE(fs::exists(game_folder("Space Game") / "game.zip"));
      EXPECT_FALSE(fs::exists(game_folder("Space Game") / "game.zip.resume"));
    } else {
      EXPECT_FALSE(fs::exists(game_folder("Space Game")));
    }
    const std::vector<Event> events = running.sink().events();
    for (const Event& event : events) EXPECT_EQ(event.name, "download-progress");
    EXPECT_LT(events.back().payload["progress"].get<std::uint64_t>(), 4000000u);
  }
}

// A cancel during the pause before another try ends the pause; the partial file goes too.
TEST_F(Cancel, DuringThePauseBeforeAnotherTryEndsThePause) {
  options_.retry_delays = {std::chrono::milliseconds(120000)};
  const std::string url = server_->url("/file/300000/id=" + unique_id() + ",ranges=etag,drops=1,at=100000/game.zip");
  RunningInstall running([&](RecordingSink& sink) { return install("Space Game", url, sink); });
  ASSERT_TRUE(running.wait_for_event("download-retry"));
  EXPECT_TRUE(fs::exists(game_folder("Space Game") / "game.zip"));
  EXPECT_TRUE(registry_.stop("Space Game"));
  // Far less than the two minutes of the pause.
  const auto result = running.wait(60s);
  ASSERT_TRUE(result.has_value()) << "the pause was not interrupted";
  EXPECT_EQ(result->message(), vh::games::kInstallCancelled);
  EXPECT_FALSE(fs::exists(game_folder("Space Game")));
}

// The archive unpacks a small file, then a large one; the cancel comes once the small one is on disk.
TEST_F(Cancel, DuringTheUnpackingStopsItAndRemovesTheArchiveAndWhatWasUnpacked) {
  fs::create_directories(game_folder("Space Game"));
  std::ofstream(game_folder("Space Game") / "saves.dat") << "mine";
  const std::string url = server_->url("/zip-big/384/game.zip");
  RunningInstall running([&](RecordingSink& sink) { return install("Space Game", url, sink); });
  const fs::path first = game_folder("Space Game") / "Game" / "first.txt";
  bool seen = false;
  for (int i = 0; i < 60000 && !seen && !running.finished(); ++i) {
    seen = fs::exists(first);
    if (!seen) std::this_thread::sleep_for(1ms);
  }
  ASSERT_TRUE(seen) << "the unpacking was never seen under way";
  EXPECT_TRUE(registry_.stop("Space Game"));
  const auto result = running.wait();
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(result->message(), vh::games::kInstallCancelled);
  EXPECT_FALSE(fs::exists(game_folder("Space Game") / "Game"));
  EXPECT_FALSE(fs::exists(game_folder("Space Game") / "game.zip"));
  EXPECT_EQ(read_file(game_folder("Space Game") / "saves.dat"), "mine");
  EXPECT_FALSE(vh::games::check_game_installed("Space Game", folders_));
}

class DiskSpace : public Install {};

// The probe answers with the free space of the download's folder first, then of the library folder before the
// unpacking. Too little fails at once with both figures, and the install leaves nothing behind.
TEST_F(DiskSpace, TooLittleFreeSpaceFailsAtOnceNamingTheSpaceNeededAndFree) {
  struct SpaceCase {
    const char* what;
    const char* path;
    std::vector<std::uint64_t> free;  // successive answers of the probe
    std::string message_start;
    bool extracting;
  };
  const std::vector<SpaceCase> cases = {
      {"download", "/body/300000/game.zip", {1000},
       "Espace disque insuffisant pour le téléchargement : 293.0 Ko nécessaires, 1000 o disponibles dans ", false},
      {"installer", "/body/3000000/setup.exe", {2 * 1024 * 1024},
       "Espace disque insuffisant pour le téléchargement : 2.9 Mo nécessaires, 2.0 Mo disponibles dans ", false},
      {"unpacking", "/zip/game.zip", {1u << 30, 10 * 1024 * 1024},
       "Espace disque insuffisant pour l'extraction : 64.0 Mo nécessaires, 10.0 Mo disponibles dans ", true},
  };
  for (const SpaceCase& test : cases) {
    SCOPED_TRACE(test.what);
    TearDown();
    SetUp();
    std::vector<fs::path> asked;
    std::vector<bool> existed;  // when asked: the install may remove a folder it made once it fails
    std::vector<std::uint64_t> answers = test.free;
    // The probe is copied into the install's parts: the answers live here, shared by every copy.
    options_.free_space = [&](const fs::path& folder) -> vh::Result<std::uint64_t> {
      asked.push_back(folder);
      existed.push_back(fs::is_directory(folder));
      const std::uint64_t answer = answers.front();
      if (answers.size() > 1) answers.erase(answers.begin());
      return answer;
    };
    options_.extract_margin = 64ull * 1024 * 1024 - 2 * 4096;  // the two entries' blocks make it 64.0 Mo
    const vh::Result<void> result = install("Space Game", server_->url(test.path));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.message().rfind(test.message_start, 0), 0u) << result.message();
    EXPECT_FALSE(fs::exists(folders_.game_library / "Space Game"));
    EXPECT_TRUE(fs::is_empty(download_folder()));
    ASSERT_FALSE(asked.empty());
    EXPECT_TRUE(existed.front()) << asked.front();
    const std::vector<Event> events = sink_.events();
    EXPECT_EQ(std::count_if(events.begin(), events.end(), [](const Event& e) { return e.name == "install-status"; }),
              test.extracting ? 1 : 0);
    if (!test.extracting) {
      EXPECT_TRUE(events.empty());
    }
  }
}

// Enough space (as the file system tells it here) lets the same installs through.
TEST_F(DiskSpace, TheSystemsAnswerLetsAnOrdinaryInstallThrough) {
  options_.free_space = vh::games::system_free_space;
  const vh::Result<void> result = install("Space Game", server_->url("/zip/game.zip"));
  ASSERT_TRUE(result) << result.message();
  EXPECT_TRUE(vh::games::check_game_installed("Space Game", folders_));
}

// A damaged entry fails the install with the reader's text; what was unpacked before it is taken back, so the
// installation check does not take half a game for a whole one. The archive stays, as after any failed install.
TEST_F(Install, ADamagedArchiveIsReportedAndNothingOfItLooksInstalled) {
  const vh::Result<void> result = install("Space Game", server_->url("/zip-damaged/game.zip"));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.message(), "entry 'Game/bin/game.exe': CRC-32 mismatch (damaged data)");
  EXPECT_FALSE(fs::exists(game_folder("Space Game") / "readme.txt"));
  EXPECT_FALSE(fs::exists(game_folder("Space Game") / "Game"));
  EXPECT_TRUE(fs::exists(game_folder("Space Game") / "game.zip"));
  EXPECT_FALSE(vh::games::check_game_installed("Space Game", folders_));
}

}  // namespace
