// The Windows engine end to end under wine: WinHTTP against the download tests' scenario server (started by
// with_scenario_server.sh, reached as https://localhost), real archives of every method, an installer
// stand-in, and the four game commands with the stand-in PowerShell answering for the registry.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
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

// The events of one archive install: progress that grows to the size, one fixed total, then the status.
void expect_install_events(const std::vector<Event>& events, std::uint64_t size, const char* status) {
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back().name, "install-status");
  EXPECT_EQ(events.back().payload, nlohmann::json(status));
  std::uint64_t previous = 0;
  for (std::size_t i = 0; i + 1 < events.size(); ++i) {
    ASSERT_EQ(events[i].name, "download-progress");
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
  for (const std::string url : std::vector<std::string>{"https://localhost/x.zip", "HTTPS://example.com:8443/a?b#c"})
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

class WindowsInstall : public ::testing::Test {
 protected:
  Result<void> install(const std::string& title, const std::string& path) {
    sink_.events.clear();
    return games::download_and_install_game(title, base_url() + path, folders_, sink_);
  }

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
    expect_install_events(sink_.events, fs::file_size(served_files() / archive), "Extracting...");
    fs::remove_all(folder);
  }
  // Only the mapped folder was made: no stream on a "Halo" file, nothing beside the library.
  EXPECT_EQ(tree(folders_.game_library), (std::map<std::string, std::string>{}));
}

TEST_F(WindowsInstall, ACutDownloadFailsAndLeavesThePartialArchive) {
  const Result<void> result = install("Super Game", "/cut/300000/100000/game.zip");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.message(), "transfer closed with 200000 bytes remaining to read");
  EXPECT_TRUE(read_file(folders_.game_library / L"Super Game" / L"game.zip") == pattern_bytes(100000));
  for (const Event& event : sink_.events) EXPECT_EQ(event.name, "download-progress");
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
  expect_install_events(sink_.events, fs::file_size(served_files() / L"setup.exe"), "Installing...");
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
    ASSERT_TRUE(install(c.title, "/file/launchable.zip").ok());
    const fs::path folder = folders_.game_library / fs::path(std::u8string(c.folder.begin(), c.folder.end()));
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
    powershell.answer("\"" + utf8_path(folder / L"Bin" / L"Game.exe") + "\" /SILENT /LOG=\"C:\\un ins.txt\"\r\n", 0);
    ASSERT_TRUE(games::uninstall_game(c.title, folders_).ok());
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
