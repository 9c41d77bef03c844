// The game code on Windows: the PowerShell query runner against a stand-in powershell.exe, the executable choice
// on Windows paths, the fixed-folder candidates, and uninstall commands started through CreateProcessW.
#include <gtest/gtest.h>
#include <windows.h>

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "echo_output.hpp"
#include "games/check.hpp"
#include "games/discovery.hpp"
#include "games/executable.hpp"
#include "games/launch.hpp"
#include "games/uninstall.hpp"
#include "platform/folders.hpp"
#include "platform/windows/system_error.hpp"
#include "platform/process.hpp"
#include "shared/uninstall_split_cases.hpp"
#include "test_support.hpp"

namespace vh::test {
namespace {

namespace fs = std::filesystem;

// --- PowerShell queries ---------------------------------------------------------------------------------------

TEST(PowerShellQuery, PassesTheScriptAsOneArgumentAndTrimsTheAnswer) {
  FakePowerShell powershell;
  powershell.answer("\r\n\r\n  C:\\Jeux\\Super Game  \r\n\r\n", 0);
  // The script gathers what a command line easily mangles: double quotes, doubled apostrophes, a
  // line break, non-ASCII text and a backslash right before a quote. By the usual splitting rules
  // that final \" has to be written as \\\" to arrive unchanged.
  const std::string script =
      "$a = \"two words\"; $b = 'it''s'\n"
      "Get-ChildItem -LiteralPath 'C:\\Program Files\\' | Where-Object { $_.Name -like '*Zoé*' }\n"
      "Write-Output \"C:\\ends\\with\\backslash\\\"";
  EXPECT_EQ(games::run_powershell_query(script, false), "C:\\Jeux\\Super Game");
  // The script is the sixth argument, index 5, which is where the later tests look for it.
  EXPECT_EQ(powershell.arguments(), (std::vector<std::string>{"-NoProfile", "-NonInteractive", "-ExecutionPolicy", "Bypass", "-Command", script}));
}

TEST(PowerShellQuery, NonZeroExitOrBlankOutputMeansNothing) {
  FakePowerShell powershell;
  struct Case {
    std::string output;
    int exit_code;
  };
  // The first two cases have a usable answer but a failing exit code, and the last two exit with 0
  // but hold nothing except blanks. The exit code of -1 reads as 4294967295 when unsigned, so it
  // has to count as a failure too.
  for (const Case& c : {Case{"C:\\Games\\X\r\n", 1}, Case{"C:\\Games\\X\r\n", -1}, Case{"", 0},
                        Case{" \r\n\t\r\n", 0}}) {
    powershell.answer(c.output, c.exit_code);
    EXPECT_EQ(games::run_powershell_query("'x'", false), std::nullopt)
        << "exit " << c.exit_code << ", output \"" << c.output << "\"";
  }
}

TEST(PowerShellQuery, DecodesTheAnswerAsUtf8ReplacingBadBytes) {
  FakePowerShell powershell;
  powershell.answer("D:\\Jeux Vidéo\\日本\r\n", 0);
  EXPECT_EQ(games::run_powershell_query("'x'", false), "D:\\Jeux Vidéo\\日本");
  // The byte FF cannot occur in UTF-8. It becomes U+FFFD, the bytes EF BF BD, and the rest of the
  // answer is kept.
  powershell.answer("D:\\Jeux\xFF\r\n", 0);
  EXPECT_EQ(games::run_powershell_query("'x'", false), "D:\\Jeux\xEF\xBF\xBD");
}

TEST(PowerShellQuery, FolderAnswersMustExist) {
  FakePowerShell powershell;
  TemporaryFolder temp;
  const fs::path folder = temp.path() / L"Jeux Vidéo" / L"Super Game";
  fs::create_directories(folder);
  powershell.answer(utf8_path(folder) + "\r\n", 0);
  // Passing true asks for the existence check, so the folder has to be on disk before the query
  // runs.
  EXPECT_EQ(games::run_powershell_query("'x'", true), utf8_path(folder));
  EXPECT_EQ(games::find_game_in_registry("Super Game"), utf8_path(folder));
  powershell.answer(utf8_path(folder / L"gone") + "\r\n", 0);
  EXPECT_EQ(games::run_powershell_query("'x'", true), std::nullopt);
  EXPECT_EQ(games::find_game_by_shortcut("Super Game"), std::nullopt);
  EXPECT_EQ(games::find_game_by_drive_scan("Super Game"), std::nullopt);
  // The uninstall command is text, not a path: it comes back unchecked, from the entry named as the title.
  powershell.answer("{\"name\":\"Super Game 2\",\"uninstall\":\"other.exe\"}\r\n"
                    "{\"name\":\"super game\",\"uninstall\":\"\\\"C:\\\\Program Files\\\\Game\\\\unins000.exe\\\" /SILENT\"}\r\n",
                    0);
  // The first entry only begins with the title and is passed over, while the second matches
  // although its letter case differs. Its JSON escapes are undone, so the quotes around the
  // program come back as plain quotes.
  EXPECT_EQ(games::find_uninstall_command("Super Game"), "\"C:\\Program Files\\Game\\unins000.exe\" /SILENT");
}

TEST(PowerShellQuery, TitlesWithQuotesAndBackslashesReachTheScriptIntact) {
  FakePowerShell powershell;
  powershell.answer("", 0);
  (void)games::find_game_in_registry("Say \"Hi\" C:\\Tale\\");
  ASSERT_TRUE(powershell.ran());
  ASSERT_EQ(powershell.arguments().size(), 6u);
  EXPECT_NE(powershell.arguments()[5].find("'*Say*\"Hi\"*C:\\Tale\\*'"), std::string::npos)
      << powershell.arguments()[5];

  // Without this, the ran() check below could be satisfied by the first query.
  powershell.forget();
  (void)games::find_game_by_shortcut("Assassin's Tale");
  ASSERT_TRUE(powershell.ran());
  const std::string script = powershell.arguments().at(5);
  // The pattern sits in a single-quoted PowerShell string, where an apostrophe is written twice. A
  // single one would end the string early and leave the rest of the title to be read as script.
  EXPECT_NE(script.find("'*Assassin''s*Tale*'"), std::string::npos) << script;
  EXPECT_EQ(script.find("Assassin's"), std::string::npos) << script;
}

TEST(PowerShellQuery, NoQueryRunsForATitleThatWouldMatchEverything) {
  FakePowerShell powershell;
  // A real-looking answer is prepared on purpose: if a query did run for one of these titles, its
  // result would show up below.
  powershell.answer("C:\\Windows\r\n", 0);
  for (const char* title : {"", " - ", "*", "?-*"}) {
    EXPECT_EQ(games::find_game_by_shortcut(title), std::nullopt) << title;
    EXPECT_EQ(games::find_uninstall_command(title), std::nullopt) << title;
  }
  EXPECT_FALSE(powershell.ran());
}

TEST(PowerShellQuery, MissingPowerShellMeansNothing) {
  TemporaryFolder empty;
  // With PATH cut down to an empty folder there is no powershell.exe to find, and the failed start
  // must look like a query without an answer.
  ScopedVariable path(L"PATH", empty.path().wstring());
  EXPECT_EQ(games::run_powershell_query("'x'", false), std::nullopt);
  EXPECT_EQ(games::find_uninstall_command("Super Game"), std::nullopt);
}

// --- Executable choice ----------------------------------------------------------------------------------------

TEST(FindGameExecutable, ChoosesOnWindowsPaths) {
  TemporaryFolder temp;
  const fs::path game = temp.path() / L"Jeux Vidéo" / L"Super Game";
  // Every name before the last has to be passed over: uninstaller, setup, redistributables, a text
  // file and a backup whose extension is not .exe. That leaves Game.EXE, which also shows that the
  // extension is matched whatever its letter case.
  for (const wchar_t* name : {L"unins000.exe", L"Setup.exe", L"vcredist_x64.exe", L"readme.txt", L"game.exe.bak",
                              L"_redist.exe", L"Game.EXE"}) {
    fs::create_directories(game);
    write_file(game / name, "MZ");
  }
  // This program would be acceptable by itself, but it sits one level down and must lose to the
  // one in the top folder.
  write_file(game / L"bin" / L"other.exe", "MZ");
  const auto chosen = games::find_game_executable(game);
  ASSERT_TRUE(chosen.has_value());
  EXPECT_EQ(chosen->filename().wstring(), L"Game.EXE");  // the name in its own letter case
  EXPECT_TRUE(fs::equivalent(*chosen, game / L"Game.EXE"));

  // The same folder named with forward slashes, as the fixed candidates are written.
  std::wstring forward = game.wstring();
  for (wchar_t& c : forward)
    if (c == L'\\') c = L'/';
  const auto again = games::find_game_executable(fs::path(forward));
  ASSERT_TRUE(again.has_value());
  // The files are compared instead of the path texts, since the returned path may spell its
  // separators differently.
  EXPECT_TRUE(fs::equivalent(*again, game / L"Game.EXE"));
}

TEST(FindGameExecutable, SearchesSubFoldersAfterEveryFileAndFindsNothingInFilesOrMissingFolders) {
  TemporaryFolder temp;
  const fs::path game = temp.path() / L"Game";
  fs::create_directories(game / L"A" / L"data");
  fs::create_directories(game / L"B");
  // The only program at the top is a setup, so the search must go down. Folder A holds just a data
  // file, so it must also go on to B instead of giving up after the first sub-folder.
  write_file(game / L"setup.exe", "MZ");
  write_file(game / L"A" / L"data" / L"level.pak", "");
  write_file(game / L"B" / L"b.exe", "MZ");
  const auto chosen = games::find_game_executable(game);
  ASSERT_TRUE(chosen.has_value());
  EXPECT_TRUE(fs::equivalent(*chosen, game / L"B" / L"b.exe"));

  // A path to a file, a missing folder and a tree without programs all give an empty result, not
  // an exception.
  EXPECT_EQ(games::find_game_executable(game / L"setup.exe"), std::nullopt);
  EXPECT_EQ(games::find_game_executable(game / L"missing"), std::nullopt);
  EXPECT_EQ(games::find_game_executable(game / L"A"), std::nullopt);
}

// --- Fixed-folder candidates ----------------------------------------------------------------------------------

std::vector<std::wstring> as_text(const std::vector<fs::path>& paths) {
  // Candidates are compared as text because path equality on Windows goes by components and would
  // not tell a slash from a backslash.
  std::vector<std::wstring> texts;
  for (const fs::path& path : paths) texts.push_back(path.wstring());
  return texts;
}

TEST(FixedFolderCandidates, AreTheWindowsFoldersWithAndWithoutUserProfile) {
  {
    ScopedVariable profile(L"USERPROFILE", L"C:\\Users\\Zo\u00e9");
    const platform::Folders folders = platform::Folders::from_environment();
    // The order is part of the expectation: library, Program Files, Program Files (x86), then the
    // desktop. The profile keeps its own backslashes and the rest is appended with forward
    // slashes.
    EXPECT_EQ(as_text(games::fixed_folder_candidates("Super Game", folders,
                                                     games::CandidatePurpose::InstallationCheck)),
              (std::vector<std::wstring>{L"C:/Games/Varnholt/Super Game", L"C:/Program Files/Varnholt/Super Game",
                                         L"C:/Program Files (x86)/Varnholt/Super Game",
                                         L"C:\\Users\\Zo\u00e9/Desktop/Super Game"}));
    // For a launch the Program Files (x86) folder is not among the candidates, unlike in the
    // installation check.
    EXPECT_EQ(as_text(games::fixed_folder_candidates("Super Game", folders, games::CandidatePurpose::Launch)),
              (std::vector<std::wstring>{L"C:/Games/Varnholt/Super Game", L"C:/Program Files/Varnholt/Super Game",
                                         L"C:\\Users\\Zo\u00e9/Desktop/Super Game"}));
    // The slash is percent-encoded so that the title stays a single folder name instead of
    // becoming AC with DC inside it.
    EXPECT_EQ(as_text(games::fixed_folder_candidates("AC/DC", folders, games::CandidatePurpose::Launch)).front(),
              L"C:/Games/Varnholt/AC%2FDC");
    // None of these titles names a folder directly below the base. Joining \Windows to
    // C:/Games/Varnholt, for example, drops the base folders and gives C:\Windows, and an empty
    // title would stand for the base itself.
    for (const char* unsafe : {"../Other", "", "C:\\Windows", "\\Windows", "C:evil"}) {
      EXPECT_TRUE(games::fixed_folder_candidates(unsafe, folders, games::CandidatePurpose::InstallationCheck).empty())
          << unsafe;
    }
  }
  // An unset profile does not remove the desktop candidate; its prefix is just empty, so the path
  // starts at the root.
  ScopedVariable unset(L"USERPROFILE", std::nullopt);
  const platform::Folders folders = platform::Folders::from_environment();
  EXPECT_EQ(as_text(games::fixed_folder_candidates("Super Game", folders, games::CandidatePurpose::Launch)).back(),
            L"/Desktop/Super Game");
}

// --- Check and launch through the fixed folders ---------------------------------------------------------------

TEST(CheckAndLaunch, FindAndStartAGameUnpackedIntoTheLibrary) {
  FakePowerShell powershell;
  powershell.answer("", 1);  // no shortcut, no registry entry, nothing on the drives
  TemporaryFolder temp;
  const platform::Folders folders = folders_under(temp.path());
  EXPECT_FALSE(games::check_game_installed("Super Game", folders));

  const fs::path game = folders.game_library / L"Super Game";
  // The launch needs programs that really start, so copies of the echo helper play both the game
  // and its uninstaller.
  copy_echo_helper(game / L"SuperGame.exe");
  copy_echo_helper(game / L"unins000.exe");
  EXPECT_TRUE(games::check_game_installed("Super Game", folders));

  const fs::path marker = temp.path() / L"started";
  // The started game inherits this environment, so the variable must be set before the launch.
  ScopedVariable marker_variable(L"VH_ECHO_MARKER", marker.wstring());
  int minimized = 0;
  auto launched = games::launch_game("Super Game", folders, [&minimized] {
    ++minimized;
    return success();
  });
  ASSERT_TRUE(launched.ok()) << launched.message();
  EXPECT_EQ(minimized, 1);
  // The launch may return while the game is still starting, so the marker is polled for up to
  // about 20 seconds (2000 waits of 10 ms).
  for (int i = 0; i < 2000 && !fs::exists(marker); ++i) Sleep(10);
  EXPECT_TRUE(fs::exists(marker));
  Sleep(200);  // let the game close the marker before the temporary folder goes
}

// --- Uninstall ------------------------------------------------------------------------------------------------

// Each switch of a registered command reaches the started program as the argument the split gave.
TEST(SplitUninstallCommand, SwitchesSurviveTheTripThroughProcessCreation) {
  TemporaryFolder temp;
  const fs::path log = temp.path() / L"echo.log";
  // The helper writes its fields to this file instead of standard output, which is how the test
  // gets at them.
  ScopedVariable log_variable(L"VH_ECHO_LOG", log.wstring());
  for (const UninstallSplitCase& c : uninstall_split_cases()) {
    const games::UninstallCommand split = games::split_uninstall_command(c.command);
    EXPECT_EQ(split.program, c.program) << c.command;
    EXPECT_EQ(split.arguments, c.arguments) << c.command;
    if (c.arguments.empty()) continue;
    // The echo helper is started in place of the program named in the command, which need not
    // exist here; only the split arguments are under test.
    const Result<int> ran = platform::run_and_wait(echo_helper(), split.arguments);
    ASSERT_TRUE(ran) << ran.message();
    EXPECT_EQ(parse_echo(read_file(log)).runtime_arguments, c.arguments) << c.command;
    // A log left behind could let the next case be judged on old output.
    fs::remove(log);
  }
}

class Uninstall : public ::testing::Test {
 protected:
  /** Runs the uninstall with the registered command `command`, returning what the started program received. */
  std::optional<std::vector<std::string>> uninstall_with(const std::string& command) {
    // Building the entry with the JSON library escapes the quotes and backslashes of the command,
    // so the code under test gets it back exactly as given.
    powershell_.answer(nlohmann::json{{"name", "Super Game"}, {"uninstall", command}}.dump() + "\r\n", 0);
    result_ = games::uninstall_game("Super Game", folders_);
    // No log means that no program ran, which is reported apart from a program that ran without
    // arguments. The log is read right after the call, so this relies on uninstall_game returning
    // only once the program has ended.
    if (!fs::exists(log_path_)) return std::nullopt;
    const Echoed echoed = parse_echo(read_file(log_path_));
    fs::remove(log_path_);
    command_line_ = echoed.command_line;
    return echoed.runtime_arguments;
  }

  /** The raw command line, from the end: what followed the program name. */
  bool command_line_ends_with(const std::string& tail) const {
    // The size check comes first because the subtraction would wrap around for a tail longer than
    // the command line.
    return command_line_.size() >= tail.size() &&
           command_line_.compare(command_line_.size() - tail.size(), tail.size(), tail) == 0;
  }

  // The order of these members matters: the folders and the log path are built from temp_, and
  // log_ from the log path. Destruction runs in reverse, so the variable goes before the temporary
  // folder it points into.
  FakePowerShell powershell_;
  TemporaryFolder temp_;
  const platform::Folders folders_ = folders_under(temp_.path());
  const fs::path log_path_ = temp_.path() / L"uninstaller.log";
  ScopedVariable log_{L"VH_ECHO_LOG", log_path_.wstring()};
  Result<void> result_ = success();
  std::string command_line_;
};

TEST_F(Uninstall, RegisteredCommandRunsWithItsSwitchesAsSeparateArguments) {
  const fs::path program = temp_.path() / L"Program Files" / L"Super Game" / L"unins000.exe";
  copy_echo_helper(program);
  const fs::path library_folder = folders_.game_library / L"Super Game";
  fs::create_directories(library_folder);

  struct Case {
    std::string command;
    std::vector<std::string> received;
  };
  const Case cases[] = {
      {"\"" + utf8_path(program) + "\" /SILENT", {"/SILENT"}},
      {"\"" + utf8_path(program) + "\"  /VERYSILENT /SUPPRESSMSGBOXES ", {"/VERYSILENT", "/SUPPRESSMSGBOXES"}},
      {"\"" + utf8_path(program) + "\" /LOG=\"C:\\Logs\\un ins.txt\"", {"/LOG=C:\\Logs\\un ins.txt"}},
      {"\"" + utf8_path(program) + "\"", {}},
      // A bare program name is searched for the usual way (here: next to the test program).
      {"vh-echo-args.exe /X{12345678-ABCD-1234-ABCD-1234567890AB}", {"/X{12345678-ABCD-1234-ABCD-1234567890AB}"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(uninstall_with(c.command), c.received) << c.command;
    EXPECT_TRUE(result_.ok()) << result_.message();
  }
  EXPECT_TRUE(fs::exists(library_folder));  // a registered uninstaller leaves the library folder alone

  // On the command line itself: switches without blanks go bare, one with a space goes quoted.
  uninstall_with("\"" + utf8_path(program) + "\" /SILENT /NORESTART");
  EXPECT_TRUE(command_line_ends_with("unins000.exe\" /SILENT /NORESTART")) << command_line_;
  uninstall_with("\"" + utf8_path(program) + "\" /LOG=\"C:\\un ins.txt\" /S");
  // The quotes now enclose the whole switch instead of only its value. An ordinary argument
  // splitter reads both forms the same, but a program that parses its raw command line sees the
  // difference.
  EXPECT_TRUE(command_line_ends_with("unins000.exe\" \"/LOG=C:\\un ins.txt\" /S")) << command_line_;
}

TEST_F(Uninstall, RegisteredProgramThatCannotStartFailsWithTheSystemText) {
  const fs::path library_folder = folders_.game_library / L"Super Game";
  fs::create_directories(library_folder);
  // Unquoted with spaces: the program is "<temp>\Program", which does not exist.
  const std::string unquoted = utf8_path(temp_.path() / L"Program Files" / L"Game" / L"unins000.exe");
  // An empty optional shows that nothing was started, not merely that the program received no
  // arguments.
  EXPECT_EQ(uninstall_with(unquoted), std::nullopt);
  ASSERT_FALSE(result_.ok());
  EXPECT_EQ(result_.message(), platform::windows::system_error_text(ERROR_FILE_NOT_FOUND));
  // A registered uninstaller that fails to start must not lead to the library folder being deleted
  // instead.
  EXPECT_TRUE(fs::exists(library_folder));
}

TEST_F(Uninstall, WithoutARegisteredCommandTheLibraryFolderIsUninstalledOrDeleted) {
  const fs::path library_folder = folders_.game_library / L"Super Game";
  copy_echo_helper(library_folder / L"unins000.exe");
  // An empty uninstall text counts as no registered command, so the unins000.exe in the library
  // folder is run. The expected value is an empty list, not an empty optional, which proves that
  // it did start.
  EXPECT_EQ(uninstall_with(""), std::vector<std::string>{});  // started with no arguments
  EXPECT_TRUE(result_.ok()) << result_.message();
  // The echo helper removes nothing, so the folder is still there: once an uninstaller has run,
  // the folder is not deleted on top of it.
  EXPECT_TRUE(fs::exists(library_folder));

  // Without an uninstaller the folder itself is deleted, including the sub-folder and file with
  // non-ASCII names.
  fs::remove(library_folder / L"unins000.exe");
  write_file(library_folder / L"Game.exe", "MZ");
  write_file(library_folder / L"sous dossier" / L"données.pak", "");
  // This time the query fails outright instead of returning an entry with an empty command, and
  // the outcome must be the same fallback.
  powershell_.answer("", 1);
  EXPECT_TRUE(games::uninstall_game("Super Game", folders_).ok());
  EXPECT_FALSE(fs::exists(library_folder));
  EXPECT_TRUE(games::uninstall_game("Super Game", folders_).ok());  // nothing left: still a success
}

}  // namespace
}  // namespace vh::test
