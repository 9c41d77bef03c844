// Starting programs on Windows: captured output, empty input, exit codes, waiting, detaching, system errors.
#include <gtest/gtest.h>
#include <windows.h>

#include <future>
#include <utility>
#include <string>
#include <vector>

#include "echo_output.hpp"
#include "platform/process.hpp"
#include "platform/windows/system_error.hpp"
#include "test_support.hpp"

namespace vh::test {
namespace {

using platform::windows::system_error_text;

// The variable must be set before the start because the program takes it over with its
// environment. A program given an input that stays open would never reach its end, so the run
// would hang instead of failing.
TEST(RunAndCapture, CapturesStandardOutputOnlyWithEmptyInput) {
  ScopedVariable read_input(L"VH_ECHO_READ_STDIN", L"1");
  auto run = platform::run_and_capture(utf8_path(echo_helper()), {"one", "two"});
  ASSERT_TRUE(run.ok()) << run.message();
  EXPECT_EQ(run->exit_code, 0);
  const Echoed echoed = parse_echo(run->standard_output);
  ASSERT_TRUE(echoed.well_formed);
  EXPECT_EQ(echoed.runtime_arguments, (std::vector<std::string>{"one", "two"}));
  EXPECT_EQ(echoed.standard_input, "stdin=0");  // reading input ends at once, with nothing
  EXPECT_EQ(run->standard_output.find("standard error"), std::string::npos);
}

TEST(RunAndCapture, ReportsTheExitCode) {
  // A non-zero code is still a successful run: ok() tells only whether the program could be
  // started and captured, and the code itself travels in exit_code. Both ends of the byte range, 0
  // and 255, are tried.
  for (const int code : {0, 1, 7, 255}) {
    ScopedVariable exit_code(L"VH_ECHO_EXIT", std::to_wstring(code));
    auto run = platform::run_and_capture(utf8_path(echo_helper()), {});
    ASSERT_TRUE(run.ok()) << run.message();
    EXPECT_EQ(run->exit_code, code);
  }
}

TEST(RunAndCapture, KeepsLargeBinaryOutputWhole) {
  TemporaryFolder temp;
  std::string payload;
  // 7919 % 256 is 239, an odd step, so any 256 bytes in a row hold each byte value once: 0, 239,
  // 222 and so on. The product wraps around for large i, which does not disturb the pattern
  // because 256 divides the range of unsigned.
  for (unsigned i = 0; i < (3u << 20); ++i) payload += static_cast<char>((i * 7919u) % 256u);  // 3 MiB, NULs and CRLFs too
  write_file(temp.path() / L"out.bin", payload);
  ScopedVariable output(L"VH_FAKE_PS_OUTPUT", (temp.path() / L"out.bin").wstring());
  auto run = platform::run_and_capture(utf8_path(fake_powershell_folder() / L"powershell.exe"), {});
  ASSERT_TRUE(run.ok()) << run.message();
  // The sizes are compared first so that a cut or lengthened output shows its numbers. The
  // contents are compared inside EXPECT_TRUE because EXPECT_EQ would print megabytes of binary
  // data on a mismatch.
  EXPECT_EQ(run->standard_output.size(), payload.size());
  EXPECT_TRUE(run->standard_output == payload);
}

TEST(RunAndCapture, FindsABareNameTheWayWindowsSearchesForPrograms) {
  // No folder and no extension: found next to the running program, ".exe" added.
  auto run = platform::run_and_capture("vh-echo-args", {"found"});
  ASSERT_TRUE(run.ok()) << run.message();
  EXPECT_EQ(parse_echo(run->standard_output).runtime_arguments, std::vector<std::string>{"found"});
}

TEST(RunAndCapture, ABareNameIsFoundOnPathButNotInTheCurrentFolder) {
  TemporaryFolder temp;
  std::filesystem::copy_file(echo_helper(), temp.path() / L"vh-planted.exe");
  const std::filesystem::path previous = std::filesystem::current_path();
  std::filesystem::current_path(temp.path());
  auto planted = platform::run_and_capture("vh-planted", {});
  // Restored before the assertions, since a failing ASSERT leaves the test at once: later tests
  // would then run in the temporary folder, and Windows does not remove a folder that is a
  // process's current one.
  std::filesystem::current_path(previous);
  ASSERT_FALSE(planted.ok());
  EXPECT_EQ(planted.message(), system_error_text(ERROR_FILE_NOT_FOUND));

  // The search has to go past an entry without the program and take the quotes off the next one.
  // The old PATH is read while this argument is built, so before the variable changes, and is kept
  // at the end.
  ScopedVariable path(L"PATH", L"C:\\vh-nowhere;\"" + temp.path().wstring() + L"\";" +
                                   get_variable(L"PATH").value_or(L""));
  auto on_path = platform::run_and_capture("vh-planted", {"via PATH"});
  ASSERT_TRUE(on_path.ok()) << on_path.message();
  EXPECT_EQ(parse_echo(on_path->standard_output).runtime_arguments, std::vector<std::string>{"via PATH"});
}

TEST(RunAndCapture, SeparateCapturesRunningAtOnceKeepTheirOwnOutput) {
  std::vector<std::future<std::string>> runs;
  for (int i = 0; i < 4; ++i) {
    // The async policy gives each run its own thread, so the starts can overlap; i is captured by
    // value because the loop goes on changing it. A failed run returns its message as the output,
    // which leaves the judgement to the comparison on the test's own thread.
    runs.push_back(std::async(std::launch::async, [i] {
      auto run = platform::run_and_capture(utf8_path(echo_helper()), {"run " + std::to_string(i)});
      return run.ok() ? run->standard_output : "failed: " + run.message();
    }));
  }
  for (int i = 0; i < 4; ++i) {
    // get() waits for its run, and the futures are taken in starting order, so output that went to
    // the wrong capture shows up as the wrong number.
    EXPECT_EQ(parse_echo(runs[i].get()).runtime_arguments, std::vector<std::string>{"run " + std::to_string(i)});
  }
}

TEST(ProcessStart, ProgramsThatCannotStartFailWithTheSystemText) {
  TemporaryFolder temp;
  write_file(temp.path() / L"not a program.exe", "plain text, not a program");
  const std::filesystem::path missing = temp.path() / L"missing.exe";

  auto bare = platform::run_and_capture("vh-no-such-program-anywhere", {});
  ASSERT_FALSE(bare.ok());
  EXPECT_EQ(bare.message(), system_error_text(ERROR_FILE_NOT_FOUND));

  auto captured = platform::run_and_capture(utf8_path(missing), {});
  ASSERT_FALSE(captured.ok());
  EXPECT_EQ(captured.message(), system_error_text(ERROR_FILE_NOT_FOUND));

  // A registered uninstall string written without quotes around a path with spaces: the program is
  // "C:\Program", which must fail rather than be guessed into "C:\Program Files\...".
  auto unquoted = platform::run_and_wait("C:\\Program", {"Files\\Game\\unins000.exe"});
  ASSERT_FALSE(unquoted.ok());
  EXPECT_EQ(unquoted.message(), system_error_text(ERROR_FILE_NOT_FOUND));

  auto detached = platform::start_detached(missing);
  ASSERT_FALSE(detached.ok());
  EXPECT_EQ(detached.message(), system_error_text(ERROR_FILE_NOT_FOUND));

  // The first path is an existing file with plain text in it, the second is the folder itself. The
  // exact text is left open here: it must be non-empty, without the words "Windows error" and
  // without a percent sign left from an insert.
  for (const std::filesystem::path& not_startable : {temp.path() / L"not a program.exe", temp.path()}) {
    auto waited = platform::run_and_wait(not_startable, {});
    ASSERT_FALSE(waited.ok()) << utf8_path(not_startable);
    EXPECT_FALSE(waited.message().empty());
    EXPECT_EQ(waited.message().find("Windows error"), std::string::npos) << waited.message();
    EXPECT_EQ(waited.message().find('%'), std::string::npos) << waited.message();
  }
}

// The system's text for a file that is not a program has an insert for the file ("Bad EXE format for %1."):
// every way of starting one names the file there instead.
TEST(ProcessStart, AFileThatIsNotAProgramIsNamedInTheText) {
  TemporaryFolder temp;
  // The spaces and the accented letters make the comparison cover the way the path is converted to
  // UTF-8 on its way into the message.
  const std::filesystem::path file = temp.path() / L"Installeur été.exe";
  write_file(file, "plain text, not a program");
  const std::string path = utf8_path(file);
  const std::string expected = system_error_text(ERROR_BAD_EXE_FORMAT, path);
  // Guards the comparisons below: if the expected text did not hold the path, equal messages would
  // not prove that the file is named.
  ASSERT_NE(expected.find(path), std::string::npos) << expected;

  // Each lambda is called on the spot, so all three starts are over before the loop checks them.
  // They drop the run's value and keep only success or the error, which gives the three calls one
  // common type.
  const std::vector<std::pair<const char*, Result<void>>> starts = {
      {"run and wait", [&]() -> Result<void> {
         auto run = platform::run_and_wait(file, {});
         return run ? success() : Result<void>(run.error());
       }()},
      {"run and capture", [&]() -> Result<void> {
         auto run = platform::run_and_capture(path, {});
         return run ? success() : Result<void>(run.error());
       }()},
      {"start detached", platform::start_detached(file)},
  };
  for (const auto& [how, started] : starts) {
    SCOPED_TRACE(how);
    ASSERT_FALSE(started.ok());
    EXPECT_EQ(started.message(), expected);
    EXPECT_EQ(started.message().find('%'), std::string::npos) << started.message();
  }
}

TEST(SystemErrorText, FillsEveryInsertWithTheSubjectOrANeutralWord) {
  const std::string neutral = system_error_text(ERROR_BAD_EXE_FORMAT);
  EXPECT_NE(neutral.find(platform::windows::kNeutralSubject), std::string::npos) << neutral;
  EXPECT_EQ(neutral.find('%'), std::string::npos) << neutral;
  // A text without inserts is the same with a subject or without.
  EXPECT_EQ(system_error_text(ERROR_FILE_NOT_FOUND, "C:\\x.exe"), system_error_text(ERROR_FILE_NOT_FOUND));

  struct Case {
    const wchar_t* text;
    const wchar_t* filled;
  };
  // A format between exclamation marks goes with its insert, so "%1!s!" becomes the path alone,
  // while an unclosed one stays as text. "%12" is one insert, not "%1" followed by a 2. "%n", "%r"
  // and "%t" each become one space, hence two before "three". "%0" ends the text and drops what
  // follows. An unknown letter or a lone percent sign at the end is kept.
  const Case cases[] = {
      {L"Bad EXE format for %1.", L"Bad EXE format for C:\\a b.exe."},
      {L"%1 n'est pas une application Win32 valide.", L"C:\\a b.exe n'est pas une application Win32 valide."},
      {L"%1!s! then %2!d! and %12", L"C:\\a b.exe then C:\\a b.exe and C:\\a b.exe"},
      {L"%1!unclosed", L"C:\\a b.exe!unclosed"},
      {L"100%% sure%.%!", L"100% sure.!"},
      {L"one%ntwo%r%tthree", L"one two  three"},
      {L"kept%0dropped %1", L"kept"},
      {L"%x stays, %", L"%x stays, %"},
      {L"", L""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(utf8_path(std::filesystem::path(c.text)));
    EXPECT_EQ(platform::windows::fill_inserts(c.text, L"C:\\a b.exe"), c.filled);
  }
}

TEST(RunAndWait, WaitsForTheProgramAndReturnsItsExitCode) {
  TemporaryFolder temp;
  ScopedVariable log(L"VH_ECHO_LOG", (temp.path() / L"log").wstring());
  ScopedVariable exit_code(L"VH_ECHO_EXIT", L"3");
  auto waited = platform::run_and_wait(echo_helper(), {"a b"});
  ASSERT_TRUE(waited.ok()) << waited.message();
  // The code comes back as a value of a successful result, so 3 is not an error of the wait.
  EXPECT_EQ(*waited, 3);
  // The helper writes its log just before it exits: the log is there when the wait returns.
  EXPECT_EQ(parse_echo(read_file(temp.path() / L"log")).runtime_arguments, std::vector<std::string>{"a b"});
}

TEST(StartDetached, ReturnsWhileTheProgramStillRuns) {
  TemporaryFolder temp;
  const std::filesystem::path go = temp.path() / L"go";
  const std::filesystem::path marker = temp.path() / L"marker";
  ScopedVariable wait_for(L"VH_ECHO_WAIT_FOR", go.wstring());
  ScopedVariable marker_variable(L"VH_ECHO_MARKER", marker.wstring());

  auto started = platform::start_detached(echo_helper());
  ASSERT_TRUE(started.ok()) << started.message();
  // The helper cannot finish before "go" exists, so returning here proves the start did not wait for it.
  EXPECT_FALSE(std::filesystem::exists(marker));
  // Creating this file is what lets the helper go on, so it must come after the check that the
  // marker is not there yet.
  write_file(go, "go");
  // Polls for at least 20 s (2000 times 10 ms) before giving up, and goes on as soon as the marker
  // appears.
  for (int i = 0; i < 2000 && !std::filesystem::exists(marker); ++i) Sleep(10);
  EXPECT_TRUE(std::filesystem::exists(marker));
  for (int i = 0; i < 200; ++i) {  // let the helper close the marker before the folder is removed
    std::error_code in_use;
    // remove() returns false without an error when the file is already gone, which ends the loop
    // too. Only an error, such as the file still being open in the helper, leads to another try,
    // for about 2 s in all.
    if (std::filesystem::remove(marker, in_use) || !in_use) break;
    Sleep(10);
  }
}

}  // namespace
}  // namespace vh::test
