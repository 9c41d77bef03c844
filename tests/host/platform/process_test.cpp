// Starting programs: exact arguments, captured output, exec failures as text, detached starts without zombies.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <thread>
#include <vector>

#include "platform/posix/spawn.hpp"
#include "platform/process.hpp"

namespace fs = std::filesystem;
using vh::platform::run_and_capture;
using vh::platform::run_and_wait;
using vh::platform::start_detached;

namespace {

// Runs small shell scripts through the three ways of starting a program: capturing its output,
// waiting for its exit code, and starting it detached. The fixture gives each test its own folder,
// where scripts are written and leave reports that the test reads back. A detached program hands
// nothing back after its start, so those tests wait for its report file. Later tests change PATH,
// which belongs to the whole process and must be put back, to check how a bare name is looked up.
class ProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "vh-process-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { fs::remove_all(dir_); }

  fs::path write(const std::string& name, const std::string& content, bool executable) {
    const fs::path path = dir_ / name;
    // The temporary stream closes at the end of this statement; Linux refuses to execute a file
    // that is still open for writing.
    std::ofstream(path, std::ios::binary) << content;
    if (executable) fs::permissions(path, fs::perms::owner_all, fs::perm_options::add);
    return path;
  }

  static std::string read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  /** Waits (bounded) until a file appears with content; the detached program writes it at its own pace. */
  static bool wait_for_file(const fs::path& path) {
    // At most 500 waits of 10 ms, about 5 seconds.
    for (int i = 0; i < 500; ++i) {
      // A shell redirection creates its file empty before anything is written, so existence alone
      // is not enough.
      if (fs::exists(path) && fs::file_size(path) > 0) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

  fs::path dir_;
};

TEST_F(ProcessTest, ArgumentsArriveExactlyWithoutAShell) {
  const std::vector<std::string> arguments = {"plain", "two words", "", "quote\"s 'and' `back`", "$(touch pwned)",
                                              "a;b|c&d", "new\nline", "caf\xC3\xA9 \xE2\x80\x99", "*"};
  // After -c and the script, "sh" becomes $0 and the test's arguments start at $1; "for a" without
  // a list walks through them all.
  std::vector<std::string> call = {"-c", "for a; do printf '%s\\0' \"$a\"; done", "sh"};
  call.insert(call.end(), arguments.begin(), arguments.end());
  auto run = run_and_capture("sh", call);
  ASSERT_TRUE(run) << run.message();
  std::string expected;
  // A NUL cannot occur inside an argument, so as an end mark it keeps empty arguments and newlines
  // distinct.
  for (const auto& argument : arguments) expected += argument + '\0';
  EXPECT_EQ(run->standard_output, expected);
  EXPECT_EQ(run->exit_code, 0);
  // The argument "$(touch pwned)" would leave this file in the current folder if a shell expanded
  // it.
  EXPECT_FALSE(fs::exists("pwned"));
}

TEST_F(ProcessTest, CaptureReadsStdoutOnlyWithEmptyStdinAndReportsTheExitCode) {
  // cat ends at once only if standard input is empty; anything it read would show up before "out".
  auto run = run_and_capture("/bin/sh", {"-c", "echo to-err >&2; cat; printf 'out\\n'; exit 3"});
  ASSERT_TRUE(run) << run.message();
  EXPECT_EQ(run->standard_output, "out\n");
  EXPECT_EQ(run->exit_code, 3);
}

TEST_F(ProcessTest, CaptureSearchesThePathForBareNames) {
  write("vh-probe", "#!/bin/sh\necho found-on-path\n", true);
  const std::string old_path = std::getenv("PATH");
  // The folder that does not exist comes first, so the search must carry on past it.
  setenv("PATH", ("/nonexistent:" + dir_.string() + ":" + old_path).c_str(), 1);
  auto run = run_and_capture("vh-probe", {});
  // PATH goes back before the ASSERT below, which leaves the function when it fails.
  setenv("PATH", old_path.c_str(), 1);
  ASSERT_TRUE(run) << run.message();
  EXPECT_EQ(run->standard_output, "found-on-path\n");
}

TEST_F(ProcessTest, StartFailuresComeBackAsSystemErrorTexts) {
  const fs::path data = write("data.bin", "not a program", false);
  // This file may be executed but has no format the kernel knows. execvp would hand it to sh; the
  // error expected below shows that this does not happen here.
  const fs::path garbage = write("garbage.exe", std::string("\x7f\x01\x02garbage", 10), true);
  struct Case {
    const char* what;
    std::function<vh::Result<void>()> start;
    const char* text;
  };
  // The lambdas drop the value of a successful result, so that all the ways of starting fit one
  // signature.
  const std::vector<Case> cases = {
      {"missing on PATH", [] { auto r = run_and_capture("vh-no-such-program-x", {}); return r ? vh::success() : vh::Result<void>(r.error()); }, "No such file"},
      {"missing path, waited", [&] { auto r = run_and_wait(dir_ / "absent", {}); return r ? vh::success() : vh::Result<void>(r.error()); }, "No such file"},
      {"data file, waited", [&] { auto r = run_and_wait(data, {"/S"}); return r ? vh::success() : vh::Result<void>(r.error()); }, "Permission denied"},
      {"data file, detached", [&] { return start_detached(data); }, "Permission denied"},
      {"not a program, detached", [&] { return start_detached(garbage); }, "Exec format error"},
      {"folder, detached", [&] { return start_detached(dir_); }, "Permission denied"},
  };
  for (const auto& c : cases) {
    const auto result = c.start();
    ASSERT_FALSE(result) << c.what;
    EXPECT_NE(result.message().find(c.text), std::string::npos) << c.what << ": " << result.message();
  }
}

TEST_F(ProcessTest, RunAndWaitWaitsForTheExitAndReturnsItsCode) {
  const fs::path marker = dir_ / "done";
  // The marker is written only after the sleep, so a call that returned early would find none.
  // "$#" shows that the text with a space arrives as one argument.
  const fs::path program = write("slow.sh", "#!/bin/sh\nsleep 0.2\nprintf '%s|%s' \"$#\" \"$1\" > \"" + marker.string() + "\"\nexit 7\n", true);
  auto code = run_and_wait(program, {"/SILENT /NORESTART"});
  ASSERT_TRUE(code) << code.message();
  EXPECT_EQ(*code, 7);
  EXPECT_EQ(read(marker), "1|/SILENT /NORESTART");
}

TEST_F(ProcessTest, DetachedProgramRunsWithoutArgumentsInOurFolderAndLeavesNoZombie) {
  const fs::path report = dir_ / "report";
  // The report is written under another name and then renamed, so the waiting test never reads
  // half of it.
  const fs::path program = write("game.exe",
                                 "#!/bin/sh\nsleep 0.1\nprintf '%s|%s|%s' \"$#\" \"$(pwd)\" \"$PPID\" > \"" +
                                     report.string() + ".tmp\"\nmv \"" + report.string() + ".tmp\" \"" +
                                     report.string() + "\"\n",
                                 true);
  ASSERT_TRUE(start_detached(program));
  // No child of ours is left to reap: the intermediate process is gone and the game belongs to init.
  EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
  ASSERT_TRUE(wait_for_file(report));
  const std::string text = read(report);
  // The report has three fields: argument count, working folder and parent process id.
  EXPECT_EQ(text.substr(0, text.find('|')), "0");
  EXPECT_NE(text.find("|" + fs::current_path().string() + "|"), std::string::npos) << text;
  // The parent need not be process 1, as Linux lets another process adopt orphans; it just must
  // not be us.
  EXPECT_NE(text.substr(text.rfind('|') + 1), std::to_string(getpid()));
}

TEST_F(ProcessTest, DetachedProgramStartsInTheWorkingFolderGiven) {
  const fs::path folder = dir_ / "Nebula Drift";
  fs::create_directories(folder);
  const fs::path report = dir_ / "where";
  write("Nebula Drift/game.exe",
        "#!/bin/sh\npwd > \"" + report.string() + ".tmp\"\nmv \"" + report.string() + ".tmp\" \"" + report.string() +
            "\"\n",
        true);
  // A relative program path is still the file we mean after the child has changed folder.
  const fs::path relative = fs::relative(folder / "game.exe", fs::current_path());
  for (const fs::path& program : {folder / "game.exe", relative}) {
    // Without this, the second round would find the first round's report and pass without waiting.
    fs::remove(report);
    ASSERT_TRUE(start_detached(program, folder)) << program;
    ASSERT_TRUE(wait_for_file(report)) << program;
    // canonical resolves symbolic links in the temporary path, which the script's pwd may print
    // resolved.
    EXPECT_EQ(read(report), fs::canonical(folder).string() + "\n") << program;
  }
  // A folder that cannot be entered is a start failure, and nothing runs.
  fs::remove(report);
  const auto missing = start_detached(folder / "game.exe", dir_ / "gone");
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.message().find("No such file"), std::string::npos) << missing.message();
}

}  // namespace

namespace {

/** Sets PATH (or unsets it, for nullopt) for one test and puts the old value back. */
class ScopedPath {
 public:
  explicit ScopedPath(const std::optional<std::string>& value) {
    // The copy is taken before PATH changes, as getenv's pointer may not survive setenv.
    if (const char* old = std::getenv("PATH")) saved_ = old;
    if (value) {
      ::setenv("PATH", value->c_str(), 1);
    } else {
      ::unsetenv("PATH");
    }
  }
  ~ScopedPath() {
    if (saved_) {
      ::setenv("PATH", saved_->c_str(), 1);
    } else {
      ::unsetenv("PATH");
    }
  }

 private:
  // Empty when PATH was unset. That differs from an empty PATH, which stands for the current
  // folder.
  std::optional<std::string> saved_;
};

TEST_F(ProcessTest, PathIsSearchedFolderByFolderAsExecvpDoes) {
  using vh::platform::posix::path_candidates;
  struct Case {
    std::optional<std::string> path;
    std::vector<std::string> candidates;
  };
  // An empty piece means the current folder: ":/a::/b:" splits into "", "/a", "", "/b" and "",
  // giving five candidates, repeats included.
  const std::vector<Case> cases = {
      {std::nullopt, {"/bin/tool", "/usr/bin/tool"}},
      {"/a:/b", {"/a/tool", "/b/tool"}},
      {"", {"./tool"}},
      {":/a::/b:", {"./tool", "/a/tool", "./tool", "/b/tool", "./tool"}},
  };
  for (const auto& c : cases) {
    // Lives for one round, so PATH is restored before the next case.
    ScopedPath path(c.path);
    EXPECT_EQ(path_candidates("tool"), c.candidates) << c.path.value_or("(unset)");
  }
}

TEST_F(ProcessTest, OnlyAnExecutableFileOnPathIsFound) {
  fs::create_directories(dir_ / "first" / "tool");  // a folder of that name is passed over
  fs::create_directories(dir_ / "second");
  fs::create_directories(dir_ / "third");
  write("second/tool", "not executable", false);
  const fs::path wanted = write("third/tool", "#!/bin/sh\n", true);
  // The right file comes last, so the search must first reject a folder and a file without execute
  // permission.
  ScopedPath path((dir_ / "first").string() + ":" + (dir_ / "second").string() + ":" + (dir_ / "third").string());
  EXPECT_EQ(vh::platform::posix::find_on_path("tool"), wanted.string());
  // A name that is not found gives an empty text, not an error.
  EXPECT_EQ(vh::platform::posix::find_on_path("absent"), "");
}

}  // namespace
