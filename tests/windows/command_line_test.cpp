// The Windows command line: arguments must reach the child exactly as given, however they are written.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "echo_output.hpp"
#include "platform/process.hpp"
#include "platform/windows/command_line.hpp"
#include "test_support.hpp"

namespace vh::test {
namespace {

using platform::windows::build_command_line;

// Each argument is chosen to break one naive quoting rule.
const std::vector<std::string> kTrickyArguments = {
    "plain",
    "",
    "with space",
    "tab\there",
    "  leading and trailing  ",
    "quote\"inside",
    "\"",
    "\"\"",
    "ends with quote\"",
    "trailing backslash\\",
    "two trailing backslashes\\\\",
    "C:\\no\\quotes\\needed\\",
    "C:\\Program Files\\Game\\",
    "\\\\server\\share\\with space\\",
    "backslashes before quote\\\\\"x",
    "a\\\"b c",
    "/SILENT /NORESTART",
    "{12345678-ABCD-1234-ABCD-1234567890AB}",
    "%PATH% ^& | < > ( )",
    "Zoé Jeux Vidéo 日本 \xF0\x9F\x8E\xAE",
    "line\nbreak",
    "'single quotes'",
};

// Compares the built text alone and starts no process, so a failure here points at the quoting
// itself and not at how a child reads it.
TEST(CommandLineQuoting, LeavesSimpleArgumentsAloneAndQuotesTheRest) {
  struct Case {
    std::wstring argument;
    // The argument as it must stand after the quoted program path and one space.
    std::wstring written;
  };
  // Backslashes count only in front of a quote. In the last case the two before the inner quote
  // are doubled and one more escapes the quote, which makes five; "C:\Program Files\" needs quotes
  // for its space, so its final backslash is doubled to keep the closing quote a quote.
  const std::vector<Case> cases = {
      {L"-NoProfile", L"-NoProfile"},
      {L"C:\\dir\\", L"C:\\dir\\"},  // no quotes around it, so its backslashes mean nothing special
      {L"", L"\"\""},
      {L"a b", L"\"a b\""},
      {L"a\tb", L"\"a\tb\""},
      {L"say \"hi\"", L"\"say \\\"hi\\\"\""},
      {L"C:\\Program Files\\", L"\"C:\\Program Files\\\\\""},
      {L"x\\\\\"y", L"\"x\\\\\\\\\\\"y\""},
  };
  for (const Case& c : cases) {
    // The program path is expected in quotes although it holds no space.
    EXPECT_EQ(build_command_line(L"C:\\p\\tool.exe", {c.argument}), L"\"C:\\p\\tool.exe\" " + c.written)
        << "argument: " << std::filesystem::path(c.argument).string();
  }
}

TEST(CommandLineQuoting, EveryArgumentSurvivesTheTripAlone) {
  // Alone, the argument ends the command line (trailing backslashes meet its end); in the test below each one
  // but the last meets a separator instead.
  for (const std::string& argument : kTrickyArguments) {
    const std::vector<std::string> arguments{argument};
    auto run = platform::run_and_capture(utf8_path(echo_helper()), arguments);
    ASSERT_TRUE(run.ok()) << run.message();
    const Echoed echoed = parse_echo(run->standard_output);
    // Checked before the lists are compared; a malformed echo ends the whole test, while a wrong
    // list is reported and the loop goes on.
    ASSERT_TRUE(echoed.well_formed) << "argument: " << argument;
    EXPECT_EQ(echoed.runtime_arguments, arguments) << "argument: " << argument;
    EXPECT_EQ(echoed.shell_arguments, arguments) << "argument: " << argument;
  }
}

// A quoting slip in one argument can merge it with its neighbours, and a dropped empty string
// shortens the list, so comparing whole lists catches both.
TEST(CommandLineQuoting, AllArgumentsTogetherSurviveTheTrip) {
  auto run = platform::run_and_capture(utf8_path(echo_helper()), kTrickyArguments);
  ASSERT_TRUE(run.ok()) << run.message();
  const Echoed echoed = parse_echo(run->standard_output);
  ASSERT_TRUE(echoed.well_formed);
  EXPECT_EQ(echoed.runtime_arguments, kTrickyArguments);
  EXPECT_EQ(echoed.shell_arguments, kTrickyArguments);
}

TEST(CommandLineQuoting, ProgramInAFolderWithSpacesAndAccentsStarts) {
  TemporaryFolder temp;
  const std::filesystem::path folder = temp.path() / L"Program Files" / L"Jeux Vidéo 日本";
  // Must come before the copy, which creates no folders.
  std::filesystem::create_directories(folder);
  const std::filesystem::path program = folder / L"echo helper.exe";
  std::filesystem::copy_file(echo_helper(), program);

  // If the final backslash were left single, it would escape the closing quote and "x" would be
  // drawn into the first argument.
  auto captured = platform::run_and_capture(utf8_path(program), {"C:\\a b\\", "x"});
  ASSERT_TRUE(captured.ok()) << captured.message();
  EXPECT_EQ(parse_echo(captured->standard_output).runtime_arguments, (std::vector<std::string>{"C:\\a b\\", "x"}));

  // Set before the next start, as the child takes its environment from this process; that run's
  // echo is read from this file instead of from standard output.
  ScopedVariable log(L"VH_ECHO_LOG", (temp.path() / L"log").wstring());
  // A single argument, spaces included: it must arrive as one and not be split before "/D=".
  auto waited = platform::run_and_wait(program, {"/S /D=C:\\Program Files\\Game"});
  ASSERT_TRUE(waited.ok()) << waited.message();
  EXPECT_EQ(parse_echo(read_file(temp.path() / L"log")).runtime_arguments,
            (std::vector<std::string>{"/S /D=C:\\Program Files\\Game"}));
}

}  // namespace
}  // namespace vh::test
