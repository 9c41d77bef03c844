// Installs and uninstalls cut short by a crash (a process of their own ended at a chosen step): what the next
// process's check answers, and that doing the work again leaves exactly the archive's content.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "games/check.hpp"
#include "games/install.hpp"
#include "games/uninstall.hpp"
#include "games/work_marks.hpp"
#include "scenario_server.hpp"

// Child processes do the interrupted work inside a temporary library, and this process then
// examines what they left on disk. cut() starts the child with the same library and temp folders
// the fixture uses, so a later check, install or uninstall here works on its leftovers. The
// reference for a correct result is a tree taken from an uninterrupted install into a separate
// library. The server is shared by the tests and its log is searched by id, so archives are
// requested under fresh ids.
extern char** environ;

namespace fs = std::filesystem;
using vh::games::Work;

namespace {

// Exit status that shows the child stopped at the requested step. It lies below 128, so it can't
// be confused with the values wait_for() gives for a death by signal.
constexpr int kCut = 86;
const std::string kTitle = "Space Game";

class NoEvents final : public vh::EventSink {
 public:
  void emit(std::string_view, const nlohmann::json&) override {}
};

std::string read_file(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream content;
  content << file.rdbuf();
  return content.str();
}

// Every file and folder under `folder`, by relative path, with the file's content ("/" for a folder).
std::map<std::string, std::string> tree(const fs::path& folder) {
  // The map sorts by path, so two trees compare equal whatever order the file system lists them
  // in. A missing folder throws here instead of giving an empty map.
  std::map<std::string, std::string> entries;
  for (const auto& entry : fs::recursive_directory_iterator(folder))
    entries[entry.path().lexically_relative(folder).generic_string()] = entry.is_directory() ? "/" : read_file(entry.path());
  return entries;
}

// The process id separates test runs and the counter separates calls within one, as in
// "cut-4121-1" then "cut-4121-2".
std::string unique_id() {
  static int counter = 0;
  return "cut-" + std::to_string(::getpid()) + "-" + std::to_string(++counter);
}

// The argv pointers borrow from `arguments`, which must stay alive and unchanged until the spawn
// returns. posix_spawn does no PATH search, so the first argument must be a path to the program.
// Gives -1 when the process can't be started.
pid_t start(const std::vector<std::string>& arguments) {
  std::vector<char*> argv;
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
  return pid;
}

// Folds both kinds of ending into one number, as a shell does: an exit with 86 gives 86, a death
// by SIGKILL (9) gives 137. It also reaps the child, so it works once per pid.
int wait_for(pid_t pid) {
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

class Interrupted : public ::testing::Test {
 protected:
  void SetUp() override {
    server_ = &vh::test::ScenarioServer::instance();
    root_ = vh::test::make_temp_folder();
    // Where the command-line tool finds them with HOME and TMPDIR set to these.
    folders_.game_library = root_ / "Games" / "Varnholt";
    folders_.temp = root_ / "temp";
    // The library itself is left missing, for the install to create.
    fs::create_directories(folders_.temp);
    options_.retry_delays.clear();
    options_.stream_tail = 0;
  }
  void TearDown() override {
    // With an error code, a failed removal doesn't throw. Tests also call TearDown() themselves
    // between cases.
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }

  // `more` is appended to the option list, so it must begin with a comma, as ",rate=2048" does.
  // The id stays first and is followed by a comma because resumed_ranges() matches on that prefix.
  std::string archive_url(const std::string& id, const std::string& more = "") const {
    return server_->url("/file/0/id=" + id + ",content=zip,ranges=etag" + more + "/game.zip");
  }

  // The archive's content, unpacked by an install that nothing stopped.
  std::map<std::string, std::string> archive_content() {
    vh::platform::Folders clean = folders_;
    clean.game_library = root_ / "clean";
    NoEvents events;
    const vh::Result<void> installed =
        vh::games::download_and_install_game(kTitle, archive_url(unique_id()), clean, events, options_);
    EXPECT_TRUE(installed) << installed.message();
    return tree(clean.game_library / kTitle);
  }

  // A process of its own, ended at `step` number `count`.
  int cut(const std::string& mode, const std::string& step, std::uint64_t count, const std::string& url = "",
          std::uint64_t stream_tail = 0) {
    // The child reads these by position. The URL and stream tail go last and are left out together
    // for an uninstall, which downloads nothing.
    std::vector<std::string> arguments = {VH_CUT_INSTALL, folders_.game_library.string(), folders_.temp.string(),
                                          kTitle, mode, step, std::to_string(count)};
    if (!url.empty()) arguments.insert(arguments.end(), {url, std::to_string(stream_tail)});
    const pid_t pid = start(arguments);
    // In "hold" mode the result is a pid, not an exit status, and the caller must end and reap
    // that process.
    if (pid < 0 || mode == "hold") return pid;
    return wait_for(pid);
  }

  // What a new launcher process is told: the command-line tool's check, as the page would be told.
  std::string check_in_new_process() {
    const fs::path out = root_ / "check.out";
    const std::string command = "HOME='" + root_.string() + "' TMPDIR='" + folders_.temp.string() + "' '" +
                                VH_GAMES_CLI + "' check '" + kTitle + "' >'" + out.string() + "'";
    // The tool must exit with 0 even when its answer is "false"; the answer itself is read from
    // its output.
    EXPECT_EQ(std::system(command.c_str()), 0);
    std::string answer = read_file(out);
    while (!answer.empty() && answer.back() == '\n') answer.pop_back();
    return answer;
  }

  vh::Result<void> install(const std::string& url) {
    NoEvents events;
    return vh::games::download_and_install_game(kTitle, url, folders_, events, options_);
  }

  fs::path game_folder() const { return folders_.game_library / kTitle; }

  // A file the archive does not hold, as an older version's interrupted unpacking could have left.
  void leave_stray_file() {
    // A cut before unpacking may have left no game folder to put the file in.
    fs::create_directories(game_folder() / "Game");
    std::ofstream(game_folder() / "Game" / "stray.dat") << "left behind";
  }

  std::vector<std::string> resumed_ranges(const std::string& id) const {
    std::vector<std::string> ranges;
    const std::vector<std::string> log = server_->log();
    // A range line belongs to the request logged just before it, so lines are taken in pairs.
    // "RANGE bytes=500-" counts as a resume, while "RANGE bytes=-500" asks for the end of the file
    // and is skipped. Writing the bound as i + 1 keeps an empty log from wrapping around.
    for (std::size_t i = 0; i + 1 < log.size(); ++i) {
      if (log[i].find("GET /file/0/id=" + id + ",") == 0 && log[i + 1].rfind("RANGE bytes=", 0) == 0 &&
          log[i + 1].rfind("RANGE bytes=-", 0) != 0)
        ranges.push_back(log[i + 1]);
    }
    return ranges;
  }

  vh::test::ScenarioServer* server_ = nullptr;
  fs::path root_;
  vh::platform::Folders folders_;
  vh::games::InstallOptions options_;
};

// One row of the cut test. `stream_tail` and `more` apply to both the child and the install that
// follows it.
struct InstallCut {
  std::string step;
  std::uint64_t count;
  std::uint64_t stream_tail;
  std::string more;  // more options of the served archive
  bool resumes;      // the next install asks for the rest of a partial archive
};

TEST_F(Interrupted, AnInstallCutAtAnyStepIsNotInstalledAndInstallingAgainGivesExactlyTheArchive) {
  const std::map<std::string, std::string> archive = archive_content();
  // Guards against an empty or tiny archive, with which the comparisons below would prove little.
  ASSERT_GT(archive.size(), 20u);
  std::size_t files = 0;
  for (const auto& [name, content] : archive) files += content != "/";

  std::vector<InstallCut> cases = {
      {"download", 1, 0, "", true},
      // Unpacked while it downloads: entries are on disk already when the download is cut.
      {"download", 2, 1024 * 1024, ",rate=2048", true},
      {"finish", 0, 0, "", false},
  };
  // One cut per file of the archive, counted from 0; folders aren't counted.
  for (std::uint64_t entry = 0; entry < files; ++entry) cases.push_back({"unpack", entry, 0, "", false});

  for (const InstallCut& test : cases) {
    SCOPED_TRACE(test.step + " " + std::to_string(test.count) + (test.more.empty() ? "" : " " + test.more));
    // Gives each case a new root folder. `archive` was read into memory beforehand, so it survives
    // the removal.
    TearDown();
    SetUp();
    const std::string id = unique_id();
    ASSERT_EQ(cut("exit", test.step, test.count, archive_url(id, test.more), test.stream_tail), kCut);
    EXPECT_EQ(check_in_new_process(), "false");
    EXPECT_EQ(vh::games::unfinished_work(kTitle, folders_), Work::kInstall);
    leave_stray_file();

    options_.stream_tail = test.stream_tail;
    // The same id means the same URL as the cut download, which lets a partial archive be
    // continued.
    const vh::Result<void> installed = install(archive_url(id, test.more));
    ASSERT_TRUE(installed) << installed.message();
    EXPECT_EQ(tree(game_folder()), archive);
    EXPECT_EQ(check_in_new_process(), "true");
    EXPECT_EQ(vh::games::unfinished_work(kTitle, folders_), Work::kNone);
    // The id covers the requests of both processes, so a case that shouldn't resume must show no
    // such range from either.
    EXPECT_EQ(resumed_ranges(id).size(), test.resumes ? 1u : 0u);
  }
}

TEST_F(Interrupted, AnUninstallCutAtAnyEntryIsNotInstalledAndEitherWorkFinishesFromThere) {
  const std::map<std::string, std::string> archive = archive_content();
  const std::size_t entries = archive.size() + 1;  // and the game folder itself
  // With 24 archive entries, `entries` is 25 and the cuts fall after 0, 1, 12 and 24 removals, the
  // last leaving a single entry. The size_t braces give the list one type, without which it
  // wouldn't compile.
  for (const std::uint64_t removed : {std::size_t{0}, std::size_t{1}, entries / 2, entries - 1}) {
    for (const bool then_install : {false, true}) {
      SCOPED_TRACE(std::to_string(removed) + (then_install ? " then install" : " then uninstall"));
      TearDown();
      SetUp();
      ASSERT_TRUE(install(archive_url(unique_id())));
      ASSERT_EQ(check_in_new_process(), "true");
      ASSERT_EQ(cut("exit", "uninstall", removed), kCut);
      EXPECT_EQ(check_in_new_process(), "false");
      EXPECT_EQ(vh::games::unfinished_work(kTitle, folders_), Work::kUninstall);
      if (then_install) {
        ASSERT_TRUE(install(archive_url(unique_id())));
        EXPECT_EQ(tree(game_folder()), archive);
        EXPECT_EQ(check_in_new_process(), "true");
      } else {
        ASSERT_TRUE(vh::games::uninstall_game(kTitle, folders_));
        EXPECT_FALSE(fs::exists(game_folder()));
        EXPECT_EQ(check_in_new_process(), "false");
      }
      EXPECT_EQ(vh::games::unfinished_work(kTitle, folders_), Work::kNone);
      // Nothing of the marks stays in the library.
      EXPECT_FALSE(fs::exists(vh::games::marks_folder(folders_)));
    }
  }
}

TEST_F(Interrupted, ATitleAnotherProcessWorksOnIsRefusedUntilThatProcessDies) {
  const std::map<std::string, std::string> archive = archive_content();
  const pid_t other = cut("hold", "unpack", 3, archive_url(unique_id()));
  ASSERT_GT(other, 0);
  // The child's sign that it has reached its step, placed beside the library. The loop below waits
  // up to 600 × 50 ms, or 30 seconds.
  const fs::path held = folders_.game_library.parent_path() / "held";
  for (int i = 0; i < 600 && !fs::exists(held); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_TRUE(fs::exists(held));
  // Names only: the other process's writers may still be filling the entries begun before it stopped.
  const auto names = [&] {
    std::vector<std::string> listed;
    for (const auto& [name, content] : tree(game_folder())) listed.push_back(name);
    return listed;
  };
  const std::vector<std::string> half = names();

  const vh::Result<void> second = install(archive_url(unique_id()));
  ASSERT_FALSE(second);
  EXPECT_EQ(second.message(), "Une installation de Space Game est déjà en cours.");
  const vh::Result<void> removal = vh::games::uninstall_game(kTitle, folders_);
  ASSERT_FALSE(removal);
  EXPECT_EQ(removal.message(), "Une installation ou une désinstallation de Space Game est déjà en cours.");
  // Neither refused call may have added or removed an entry under the other process.
  EXPECT_EQ(names(), half);
  EXPECT_FALSE(vh::games::check_game_installed(kTitle, folders_));

  // Its claim dies with it; its mark stays.
  ASSERT_EQ(::kill(other, SIGKILL), 0);
  // kill() can return before the process is gone; waiting here makes sure it has ended before the
  // title is tried again. SIGKILL can't be caught, so the child gets no chance to tidy up.
  EXPECT_EQ(wait_for(other), 128 + SIGKILL);
  EXPECT_EQ(vh::games::unfinished_work(kTitle, folders_), Work::kInstall);
  const vh::Result<void> installed = install(archive_url(unique_id()));
  ASSERT_TRUE(installed) << installed.message();
  EXPECT_EQ(tree(game_folder()), archive);
  EXPECT_TRUE(vh::games::check_game_installed(kTitle, folders_));
}

}  // namespace
