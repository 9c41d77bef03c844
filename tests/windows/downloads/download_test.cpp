// The Windows engine end to end under wine: WinHTTP against the download tests' scenario server (started by
// with_scenario_server.sh, reached as https://localhost), real archives of every method, an installer
// stand-in, and the four game commands with the stand-in PowerShell answering for the registry.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "echo_output.hpp"
#include "games/check.hpp"
#include "games/discovery.hpp"
#include "games/install.hpp"
#include "games/launch.hpp"
#include "games/uninstall.hpp"
#include "games/work_marks.hpp"
#include "platform/process.hpp"
#include "net/https_get.hpp"
#include "shared/download_check.hpp"
#include "shared/folder_name_cases.hpp"
#include "test_support.hpp"
#include "util/event_sink.hpp"

namespace vh::test {
namespace {

namespace fs = std::filesystem;

std::string variable(const wchar_t* name) {
  const auto value = get_variable(name);
  return value ? utf8_path(fs::path(*value)) : std::string();
}

std::string base_url() { return "https://localhost:" + variable(L"VH_SCENARIO_PORT"); }

// The server runs on the build machine: its folders are seen through wine's drive for the root folder.
fs::path host_path(const std::string& unix_path) {
  std::wstring path = L"Z:" + fs::path(std::u8string(unix_path.begin(), unix_path.end())).wstring();
  for (wchar_t& c : path)
    if (c == L'/') c = L'\\';
  return fs::path(path);
}

fs::path served_files() { return host_path(variable(L"VH_SCENARIO_FILES")); }

std::vector<std::string> server_log() {
  std::vector<std::string> lines;
  std::string line;
  for (const char c : read_file(host_path(variable(L"VH_SCENARIO_LOG")))) {
    if (c == '\n') {
      lines.push_back(line);
      line.clear();
    } else {
      line += c;
    }
  }
  return lines;
}

struct Event {
  std::string name;
  nlohmann::json payload;
};

class RecordingSink final : public EventSink {
 public:
  void emit(std::string_view name, const nlohmann::json& payload) override {
    std::lock_guard lock(mutex_);
    events.push_back({std::string(name), payload});
  }
  std::vector<Event> events;

 private:
  std::mutex mutex_;
};

// The events of one install: progress of the title that grows to the size, one fixed total, then the status.
void expect_install_events(const std::vector<Event>& events, const std::string& title, std::uint64_t size,
                           const char* status) {
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back().name, "install-status");
  EXPECT_EQ(events.back().payload, nlohmann::json(status));
  std::uint64_t previous = 0;
  for (std::size_t i = 0; i + 1 < events.size(); ++i) {
    ASSERT_EQ(events[i].name, "download-progress");
    EXPECT_EQ(events[i].payload.size(), 3u) << events[i].payload.dump();
    EXPECT_EQ(events[i].payload.at("gameName"), title);
    const auto progress = events[i].payload.at("progress").get<std::uint64_t>();
    EXPECT_GT(progress, previous);
    EXPECT_EQ(events[i].payload.at("total").get<std::uint64_t>(), size);
    previous = progress;
  }
  EXPECT_EQ(previous, size);
}

std::map<std::string, std::string> tree(const fs::path& root) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    const std::string name = utf8_path(fs::relative(entry.path(), root));
    files[name] = entry.is_directory() ? "<dir>" : read_file(entry.path());
  }
  return files;
}

// A process that just wrote the file may not have closed it yet; bounded.
void remove_when_free(const fs::path& path) {
  std::error_code error;
  for (int i = 0; i < 100 && (fs::remove(path, error), error); ++i) Sleep(50);
  EXPECT_FALSE(error) << error.message();
}

TEST(WinHttpGet, PlaysEverySharedDownloadCase) {
  for (const DownloadCase& test : download_cases()) check_download_case(test, base_url());
}

TEST(WinHttpGet, NeverRequestsThePlainHttpHopNorAnythingForAPlainHttpAddress) {
  RecordingReceiver receiver;
  ASSERT_FALSE(net::https_get(base_url() + "/redirect-http/body/10/only-once", receiver));
  const std::string plain = "http://localhost:" + variable(L"VH_SCENARIO_PORT") + "/body/10/never";
  EXPECT_FALSE(net::is_https_url(plain));
  EXPECT_FALSE(net::https_get(plain, receiver));
  const auto log = server_log();
  EXPECT_EQ(std::count(log.begin(), log.end(), "GET /redirect-http/body/10/only-once"), 1);
  EXPECT_EQ(std::count(log.begin(), log.end(), "GET /body/10/only-once"), 0);
  EXPECT_EQ(std::count(log.begin(), log.end(), "GET /body/10/never"), 0);
  EXPECT_EQ(receiver.chunks, 0);
}

TEST(WinHttpGet, TellsHttpsAddressesApart) {
  for (const std::string& url : std::vector<std::string>{"https://localhost/x.zip", "HTTPS://example.com:8443/a?b#c"})
    EXPECT_TRUE(net::is_https_url(url)) << url;
  for (const std::string& url : std::vector<std::string>{"http://localhost/x.zip", "ftp://localhost/x", "https:/x", "localhost/x.zip", "",
                                "file:///C:/x.zip", std::string("https://localhost/a\0.zip", 24)})
    EXPECT_FALSE(net::is_https_url(url)) << url;
}

TEST(WinHttpGet, NoServerFailsWithATextAndNoHead) {
  RecordingReceiver receiver;
  const Result<void> result = net::https_get("https://localhost:1/game.zip", receiver);
  ASSERT_FALSE(result);
  EXPECT_FALSE(result.message().empty());
  EXPECT_EQ(receiver.heads, 0);
}

// Parts of a versioned file, asked for with ranges and conditions: the table both clients play.
TEST(WinHttpGet, AsksForPartsAndReadsTheirHeads) {
  for (std::size_t i = 0; i < part_cases().size(); ++i)
    check_part_case(part_cases()[i], base_url(), "part" + std::to_string(i), server_log);
}

// Hands the head over, then asks for the transfer to stop (through the flag the test's cancel question reads).
class StopAfterHead final : public net::ResponseReceiver {
 public:
  explicit StopAfterHead(std::atomic<bool>& stop) : stop_(stop) {}
  Result<void> head(const net::ResponseHead&) override {
    ++heads;
    stop_ = true;
    return success();
  }
  Result<void> chunk(std::string_view data) override {
    body.append(data);
    return success();
  }
  int heads = 0;
  std::string body;

 private:
  std::atomic<bool>& stop_;
};

void release_stalled(const std::string& token) {
  const std::string log = variable(L"VH_SCENARIO_LOG");
  write_file(host_path(log.substr(0, log.rfind('/') + 1) + "release-" + token), "");
}

TEST(WinHttpGet, ACancelEndsAWaitForTheBody) {
  std::atomic<bool> stop{false};
  StopAfterHead receiver(stop);
  net::GetOptions options;
  options.cancelled = [&stop] { return stop.load(); };
  net::GetFailure failure = net::GetFailure::kNone;
  const auto started = std::chrono::steady_clock::now();
  const Result<void> result = net::https_get(base_url() + "/stall/5000/cancel/game.zip", receiver, options, &failure);
  const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
  release_stalled("cancel");
  ASSERT_FALSE(result);
  EXPECT_EQ(failure, net::GetFailure::kCancelled);
  EXPECT_EQ(result.message(), "cancelled");
  EXPECT_EQ(receiver.heads, 1);
  EXPECT_TRUE(receiver.body.empty());
  std::printf("cancel while waiting for the body returned after %lld ms\n", static_cast<long long>(waited.count()));
}

TEST(WinHttpGet, ACancelBeforeTheHeadDeliversNothing) {
  RecordingReceiver receiver;
  net::GetOptions options;
  options.cancelled = [] { return true; };
  net::GetFailure failure = net::GetFailure::kNone;
  const Result<void> result = net::https_get(base_url() + "/body/1000/game.zip", receiver, options, &failure);
  ASSERT_FALSE(result);
  EXPECT_EQ(failure, net::GetFailure::kCancelled);
  EXPECT_EQ(receiver.heads, 0);
  EXPECT_EQ(receiver.chunks, 0);
}

TEST(WinHttpGet, ABodyThatStallsFailsAsAConnectionFailure) {
  RecordingReceiver receiver;
  net::GetOptions options;
  options.stall_timeout = std::chrono::seconds(2);
  net::GetFailure failure = net::GetFailure::kNone;
  const Result<void> result = net::https_get(base_url() + "/stall/5000/stall/game.zip", receiver, options, &failure);
  release_stalled("stall");
  ASSERT_FALSE(result);
  EXPECT_EQ(failure, net::GetFailure::kConnection) << result.message();
  EXPECT_TRUE(receiver.body.empty());
}

// A receiver that refuses the head.
class RefusingReceiver final : public net::ResponseReceiver {
 public:
  Result<void> head(const net::ResponseHead&) override { return make_error("not this one"); }
  Result<void> chunk(std::string_view) override { return success(); }
};

// How each way of failing is told apart, so that only dropped connections are tried again.
TEST(WinHttpGet, TellsConnectionFailuresFromTheRest) {
  struct Case {
    const char* what;
    std::string url;
    bool refuse;
    net::GetFailure failure;
    std::string message;  // empty: the client's own
  };
  const std::vector<Case> cases = {
      {"no server", "https://localhost:1/game.zip", false, net::GetFailure::kConnection, ""},
      {"cut mid-body", base_url() + "/cut/300000/100000/game.zip", false, net::GetFailure::kConnection,
       "transfer closed with 200000 bytes remaining to read"},
      {"redirect to plain http", base_url() + "/redirect-http/body/10/game.zip", false, net::GetFailure::kOther, ""},
      {"receiver refuses", base_url() + "/body/10/game.zip", true, net::GetFailure::kOther, "not this one"},
      {"whole body", base_url() + "/body/10/game.zip", false, net::GetFailure::kNone, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RecordingReceiver recording;
    RefusingReceiver refusing;
    net::GetFailure failure = net::GetFailure::kNone;
    const Result<void> result =
        c.refuse ? net::https_get(c.url, refusing, {}, &failure) : net::https_get(c.url, recording, {}, &failure);
    EXPECT_EQ(failure, c.failure) << (result ? std::string("ok") : result.message());
    EXPECT_EQ(static_cast<bool>(result), c.failure == net::GetFailure::kNone);
    if (!result && !c.message.empty()) {
      EXPECT_EQ(result.message(), c.message);
    }
  }
}

class WindowsInstall : public ::testing::Test {
 protected:
  Result<void> install(const std::string& title, const std::string& path) {
    sink_.events.clear();
    return games::download_and_install_game(title, base_url() + path, folders_, sink_, options_);
  }

  games::InstallOptions options_ = [] {
    games::InstallOptions options;
    options.retry_delays = {std::chrono::milliseconds(10), std::chrono::milliseconds(10), std::chrono::milliseconds(10)};
    return options;
  }();

  TemporaryFolder temp_;
  const platform::Folders folders_ = folders_under(temp_.path());
  RecordingSink sink_;
};

TEST_F(WindowsInstall, UnpacksEveryCompressionMethodIntoTheTitlesWindowsFolder) {
  const auto expected = tree(served_files() / L"expected");
  for (const char* archive : {"stored.zip", "deflate.zip", "deflate64.zip", "bzip2.zip", "lzma.zip", "lzma-7z.zip",
                              "xz.zip", "zstd.zip"}) {
    SCOPED_TRACE(archive);
    const Result<void> result = install("Halo: Reach", std::string("/file/") + archive);
    ASSERT_TRUE(result) << result.message();
    const fs::path folder = folders_.game_library / L"Halo_ Reach";
    EXPECT_EQ(tree(folder), expected);
    expect_install_events(sink_.events, "Halo: Reach", fs::file_size(served_files() / archive), "Extracting...");
    fs::remove_all(folder);
  }
  // Only the mapped folder was made: no stream on a "Halo" file, nothing beside the library.
  EXPECT_EQ(tree(folders_.game_library), (std::map<std::string, std::string>{}));
}

TEST_F(WindowsInstall, ACutDownloadIsTriedAgainThenFailsAndLeavesThePartialArchive) {
  const Result<void> result = install("Super Game", "/cut/300000/100000/retried/game.zip");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.message(), "transfer closed with 200000 bytes remaining to read");
  EXPECT_TRUE(read_file(folders_.game_library / L"Super Game" / L"game.zip") == pattern_bytes(100000));
  int retries = 0;
  for (const Event& event : sink_.events) {
    if (event.name == "download-retry") {
      ++retries;
      EXPECT_EQ(event.payload.at("attempt"), retries);
    } else {
      EXPECT_EQ(event.name, "download-progress");
    }
  }
  EXPECT_EQ(retries, 3);  // the server names no validator: each try starts again from the first byte
  // Four tries, and no request for the archive's end: a file without a validator is not unpacked as it arrives.
  const auto log = server_log();
  EXPECT_EQ(std::count(log.begin(), log.end(), "GET /cut/300000/100000/retried/game.zip"), 4);
}

// Only a 2xx answer is the file: any other status writes nothing, 408, 429 and 5xx are asked again first, and the
// text names the status. An installer address (downloaded to the launcher's folder) and an archive address alike.
TEST_F(WindowsInstall, AnAnswerThatIsNotTheFileWritesNothingAndIsAskedAgainOnlyWhenTheServerIsBusy) {
  struct Case {
    const char* path;
    int requests;
    const char* message;
  };
  const char* const gone = "Le serveur a répondu 404 (Not Found). Le fichier n'est plus disponible à cette adresse : "
                           "réessayez plus tard ou signalez-le au support.";
  const char* const busy = "Le serveur a répondu 503 (Service Unavailable). Il est peut-être surchargé ou en "
                           "maintenance : réessayez dans quelques minutes.";
  const Case cases[] = {
      {"/status/404/gone/setup.exe", 1, gone},
      {"/status/503/busy/setup.exe", 4, busy},
      {"/status/404/gone/game.zip", 1, gone},
      {"/status/503/busy/game.zip", 4, busy},
      {"/status/403/refused/setup.exe", 1,
       "Le serveur a répondu 403 (Forbidden). L'accès au fichier est refusé : reconnectez-vous, puis réessayez."},
      {"/status/429/later/game.zip", 4,
       "Le serveur a répondu 429 (Too Many Requests). Il est peut-être surchargé ou en maintenance : réessayez dans "
       "quelques minutes."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const Result<void> result = install("Status Game", c.path);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.message(), c.message);
    const auto log = server_log();
    EXPECT_EQ(std::count(log.begin(), log.end(), std::string("GET ") + c.path), c.requests);
    int retries = 0;
    for (const Event& event : sink_.events) {
      EXPECT_EQ(event.name, "download-retry") << event.payload.dump();
      if (event.name == "download-retry") {
        ++retries;
        EXPECT_EQ(event.payload.at("attempt"), retries);
        EXPECT_EQ(event.payload.at("gameName"), "Status Game");
      }
    }
    EXPECT_EQ(retries, c.requests - 1);
    // Nothing of the answers' pages reached the disk, neither in the launcher's folder nor in the library.
    EXPECT_TRUE(fs::is_empty(folders_.temp / L"VHLauncher"));
    EXPECT_FALSE(fs::exists(folders_.game_library / L"Status Game"));
    if (fs::exists(folders_.game_library)) {
      EXPECT_EQ(tree(folders_.game_library), (std::map<std::string, std::string>{}));
    }
    EXPECT_EQ(games::unfinished_work("Status Game", folders_), games::Work::kNone);
  }
}

// The archive is big enough to be unpacked while it arrives: its end is asked for by a range request beside the
// download (the server never cuts that one), the body is cut once and the rest is asked for with the validator of
// the part already on disk.
TEST_F(WindowsInstall, ADroppedConnectionResumesWhereTheFileStops) {
  const std::string path = "/file/0/id=windows-resume,content=zip,ranges=etag,drops=1,at=1500000/game.zip";
  const Result<void> result = install("Resumed Game", path);
  ASSERT_TRUE(result) << result.message();
  const fs::path game = folders_.game_library / L"Resumed Game" / L"Game";
  std::string part(256 * 1024, '\0');
  for (std::size_t i = 0; i < part.size(); ++i) part[i] = static_cast<char>((i + 7 * 3) % 251);  // entry 3, version 0
  EXPECT_TRUE(read_file(game / L"part03.bin") == part);
  EXPECT_EQ(read_file(game / L"bin" / L"game.exe").substr(0, 2), "MZ");
  // Deleted once unpacked: nothing may still hold it open, or Windows refuses.
  EXPECT_FALSE(fs::exists(folders_.game_library / L"Resumed Game" / L"game.zip"));
  EXPECT_FALSE(fs::exists(folders_.game_library / L"Resumed Game" / L"game.zip.resume"));
  const auto log = server_log();
  EXPECT_EQ(std::count(log.begin(), log.end(), "GET " + path), 3);
  int resumed = 0;
  for (std::size_t i = 1; i < log.size(); ++i) {
    // Only this test's requests: the log holds the whole run's.
    const std::string& line = log[i];
    if (log[i - 1] != "GET " + path) continue;
    const std::string prefix = "RANGE bytes=", suffix = "- IF \"v0\"";
    if (line.rfind(prefix, 0) == 0 && line.size() > prefix.size() + suffix.size() &&
        line.compare(line.size() - suffix.size(), suffix.size(), suffix) == 0 && line[prefix.size()] != '0')
      ++resumed;
  }
  EXPECT_EQ(resumed, 1);
  EXPECT_EQ(std::count_if(sink_.events.begin(), sink_.events.end(),
                          [](const Event& event) { return event.name == "download-retry"; }),
            1);
}

// Installs and uninstalls cut short as by a crash: vh-cut-install, a process of its own, ends at the step.
class WindowsInterrupted : public WindowsInstall {
 protected:
  static constexpr int kCut = 86;

  std::string archive(const std::string& id) const {
    return base_url() + "/file/0/id=" + id + ",content=zip,ranges=etag/game.zip";
  }

  std::vector<std::string> arguments(const std::string& mode, const std::string& step, std::uint64_t count,
                                     const std::string& url) const {
    std::vector<std::string> list = {utf8_path(folders_.game_library), utf8_path(folders_.temp), "Space Game", mode,
                                     step, std::to_string(count)};
    if (!url.empty()) list.insert(list.end(), {url, "0"});
    return list;
  }

  int cut(const std::string& step, std::uint64_t count, const std::string& url = "") {
    const Result<int> ran = platform::run_and_wait(program_folder() / L"vh-cut-install.exe", arguments("exit", step, count, url));
    return ran ? *ran : -1;
  }

  fs::path game() const { return folders_.game_library / L"Space Game"; }
};

TEST_F(WindowsInterrupted, AnInstallCutAtAStepIsNotInstalledAndInstallingAgainGivesExactlyTheArchive) {
  options_.stream_tail = 0;
  ASSERT_TRUE(install("Reference", "/file/0/id=windows-cut-reference,content=zip,ranges=etag/game.zip"));
  const auto expected = tree(folders_.game_library / L"Reference");
  fs::remove_all(folders_.game_library / L"Reference");
  struct Cut {
    const char* step;
    std::uint64_t count;
    bool resumes;
  };
  int number = 0;
  for (const Cut& c : {Cut{"download", 1, true}, Cut{"unpack", 0, false}, Cut{"unpack", 12, false},
                       Cut{"unpack", 24, false}, Cut{"finish", 0, false}}) {
    SCOPED_TRACE(std::string(c.step) + " " + std::to_string(c.count));
    const std::string id = "windows-cut-" + std::to_string(++number);
    ASSERT_EQ(cut(c.step, c.count, archive(id)), kCut);
    EXPECT_FALSE(games::check_game_installed("Space Game", folders_));
    EXPECT_EQ(games::unfinished_work("Space Game", folders_), games::Work::kInstall);
    fs::create_directories(game() / L"Game");
    write_file(game() / L"Game" / L"stray.dat", "left behind");

    const Result<void> installed = games::download_and_install_game("Space Game", archive(id), folders_, sink_, options_);
    ASSERT_TRUE(installed) << installed.message();
    EXPECT_EQ(tree(game()), expected);
    EXPECT_TRUE(games::check_game_installed("Space Game", folders_));
    EXPECT_EQ(games::unfinished_work("Space Game", folders_), games::Work::kNone);
    const auto log = server_log();
    int ranged = 0;
    for (std::size_t i = 1; i < log.size(); ++i)
      if (log[i - 1].rfind("GET /file/0/id=" + id + ",", 0) == 0 && log[i].rfind("RANGE bytes=", 0) == 0) ++ranged;
    EXPECT_EQ(ranged, c.resumes ? 1 : 0);
    fs::remove_all(game());
  }
}

TEST_F(WindowsInterrupted, AnUninstallCutHalfWayIsNotInstalledAndUninstallingAgainFinishes) {
  FakePowerShell powershell;
  powershell.answer("", 1);  // no registered uninstaller
  options_.stream_tail = 0;
  ASSERT_TRUE(install("Space Game", "/file/0/id=windows-cut-uninstall,content=zip,ranges=etag/game.zip"));
  ASSERT_EQ(cut("uninstall", 10), kCut);
  EXPECT_TRUE(fs::exists(game()));
  EXPECT_FALSE(games::check_game_installed("Space Game", folders_));
  EXPECT_EQ(games::unfinished_work("Space Game", folders_), games::Work::kUninstall);
  const Result<void> removed = games::uninstall_game("Space Game", folders_);
  ASSERT_TRUE(removed) << removed.message();
  EXPECT_FALSE(fs::exists(game()));
  EXPECT_EQ(games::unfinished_work("Space Game", folders_), games::Work::kNone);
  // Nothing of the marks stays in the library.
  EXPECT_EQ(tree(folders_.game_library), (std::map<std::string, std::string>{}));
}

TEST_F(WindowsInterrupted, ATitleAnotherProcessInstallsIsRefusedUntilThatProcessIsKilled) {
  options_.stream_tail = 0;
  std::wstring command = L"\"" + (program_folder() / L"vh-cut-install.exe").wstring() + L"\"";
  for (const std::string& argument : arguments("hold", "unpack", 3, archive("windows-cut-held")))
    command += L" \"" + fs::path(std::u8string(argument.begin(), argument.end())).wstring() + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process{};
  ASSERT_TRUE(CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process));
  const fs::path held = folders_.game_library.parent_path() / L"held";
  for (int i = 0; i < 1200 && !fs::exists(held); ++i) Sleep(50);
  ASSERT_TRUE(fs::exists(held));

  const Result<void> second = install("Space Game", "/file/0/id=windows-cut-second,content=zip,ranges=etag/game.zip");
  ASSERT_FALSE(second);
  EXPECT_EQ(second.message(), "Une installation de Space Game est déjà en cours.");
  EXPECT_FALSE(games::check_game_installed("Space Game", folders_));

  TerminateProcess(process.hProcess, 9);
  WaitForSingleObject(process.hProcess, 30000);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  const Result<void> installed = install("Space Game", "/file/0/id=windows-cut-after,content=zip,ranges=etag/game.zip");
  ASSERT_TRUE(installed) << installed.message();
  EXPECT_TRUE(games::check_game_installed("Space Game", folders_));
}

TEST_F(WindowsInstall, RunsTheInstallerWithoutArgumentsAndDeletesIt) {
  const fs::path log = temp_.path() / L"installer.log";
  ScopedVariable log_variable(L"VH_ECHO_LOG", log.wstring());
  const Result<void> result = install("What? *Now*", "/file/setup.exe");
  ASSERT_TRUE(result) << result.message();
  const Echoed echoed = parse_echo(read_file(log));
  ASSERT_TRUE(echoed.well_formed);
  EXPECT_TRUE(echoed.runtime_arguments.empty());
  // Saved under the title's Windows name, then deleted once the installer has exited.
  EXPECT_NE(echoed.command_line.find("setup_What_ _Now_.exe"), std::string::npos) << echoed.command_line;
  EXPECT_TRUE(fs::is_empty(folders_.temp / L"VHLauncher"));
  expect_install_events(sink_.events, "What? *Now*", fs::file_size(served_files() / L"setup.exe"), "Installing...");
}

// A downloaded installer that is not a program: the system's text names the file, with no insert left in it.
TEST_F(WindowsInstall, AnInstallerThatIsNotAProgramFailsWithATextNamingIt) {
  const Result<void> result = install("Broken Setup", "/body/5000/broken/setup.exe");
  ASSERT_FALSE(result);
  const std::string installer = utf8_path(folders_.temp / L"VHLauncher" / L"setup_Broken Setup.exe");
  EXPECT_NE(result.message().find(installer), std::string::npos) << result.message();
  EXPECT_EQ(result.message().find('%'), std::string::npos) << result.message();
}

// Install, check, launch and uninstall meet the same folder for every title of the shared table.
TEST_F(WindowsInstall, TheFourCommandsAgreeOnEachTitlesFolder) {
  FakePowerShell powershell;
  powershell.answer("", 1);  // no shortcut, no registry entry, nothing on the drives
  const fs::path log = temp_.path() / L"echo.log";
  ScopedVariable log_variable(L"VH_ECHO_LOG", log.wstring());
  for (const FolderNameCase& c : folder_name_cases()) {
    SCOPED_TRACE(c.title);
    powershell.answer("", 1);
    const Result<void> installed = install(c.title, "/file/launchable.zip");
    ASSERT_TRUE(installed) << installed.message();
    // Titles with a separator no longer nest folders (their separators are escaped), so the table's folder
    // holds only for the others; every title gets exactly one folder right inside the library.
    const fs::path folder = games::game_library_folder(c.title, folders_);
    EXPECT_EQ(folder.parent_path(), folders_.game_library);
    if (c.folder.find('/') == std::string::npos) {
      EXPECT_EQ(folder, folders_.game_library / fs::path(std::u8string(c.folder.begin(), c.folder.end())));
    }
    ASSERT_TRUE(fs::is_regular_file(folder / L"Bin" / L"Game.exe"));
    EXPECT_TRUE(games::check_game_installed(c.title, folders_));

    int minimized = 0;
    const Result<void> launched = games::launch_game(c.title, folders_, [&minimized] {
      ++minimized;
      return success();
    });
    ASSERT_TRUE(launched) << launched.message();
    EXPECT_EQ(minimized, 1);
    // The game starts detached; its log appears when it has run.
    for (int i = 0; i < 3000 && !parse_echo(read_file(log)).well_formed; ++i) Sleep(10);
    EXPECT_TRUE(parse_echo(read_file(log)).well_formed);
    remove_when_free(log);

    // A registered uninstaller gets its switches one by one and the folder stays...
    const std::string command = "\"" + utf8_path(folder / L"Bin" / L"Game.exe") + "\" /SILENT /LOG=\"C:\\un ins.txt\"";
    powershell.answer(nlohmann::json{{"name", c.title}, {"uninstall", command}}.dump() + "\r\n", 0);
    powershell.forget();
    const Result<void> uninstalled = games::uninstall_game(c.title, folders_);
    ASSERT_TRUE(uninstalled) << uninstalled.message();
    ASSERT_TRUE(powershell.ran()) << "the registry query did not start";
    EXPECT_EQ(parse_echo(read_file(log)).runtime_arguments,
              (std::vector<std::string>{"/SILENT", "/LOG=C:\\un ins.txt"}));
    remove_when_free(log);
    EXPECT_TRUE(fs::exists(folder));
    // ...and without one the folder goes, after which the check no longer finds the game. The game started
    // above may still be on its way out, holding its file: the deletion is retried while that lasts.
    powershell.answer("", 1);
    Result<void> removed = games::uninstall_game(c.title, folders_);
    for (int i = 0; i < 100 && !removed; ++i) {
      Sleep(50);
      removed = games::uninstall_game(c.title, folders_);
    }
    ASSERT_TRUE(removed) << removed.message();
    EXPECT_FALSE(fs::exists(folder));
    EXPECT_FALSE(games::check_game_installed(c.title, folders_));
  }
  // Nothing was written outside the library or beside a mapped name.
  for (const auto& entry : fs::directory_iterator(folders_.game_library))
    EXPECT_TRUE(fs::is_directory(entry.path())) << utf8_path(entry.path());
}

}  // namespace
}  // namespace vh::test
