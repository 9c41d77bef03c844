// The launcher's PowerShell scripts under real PowerShell 7: each one, generated for hostile titles, parses
// without error, carries the title only as the value of its one literal, and run over a temporary tree (with
// stand-ins for the registry, the shell object and the drive list, defined here only) finds what it should
// while no text of the title ever runs.
#include <cstdlib>
#include <functional>
#include <map>
#include <optional>

#include <nlohmann/json.hpp>

#include "games/discovery.hpp"
#include "shared/hostile_titles.hpp"
#include "support.hpp"

namespace vh::games {
namespace {

namespace fs = std::filesystem;
using Query = std::function<std::optional<std::string>(std::string_view)>;

const std::vector<std::pair<const char*, Query>> kQueries = {
    {"shortcut", find_game_by_shortcut},
    {"location", find_game_in_registry},
    {"drives", find_game_by_drive_scan},
    {"uninstall", find_uninstall_command},
};

// The stand-ins, put before a generated script when it is run. $testRoot is the title's own tree.
constexpr std::string_view kStandIns = R"ps(
function Get-PSDrive {
  [CmdletBinding()] param([string] $PSProvider)
  [pscustomobject]@{ Root = (Join-Path $testRoot 'drive') + '/' }
}
$fakeKeys = @{
  'HKLM:\SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall' = @([pscustomobject]@{ PSChildName = 'Other'; PSPath = 'fake:other' })
  'HKCU:\Software\Microsoft\Windows\CurrentVersion\Uninstall' = @([pscustomobject]@{ PSChildName = '{6F1B}'; PSPath = 'fake:game' })
}
$fakeValues = @{
  'fake:other' = [pscustomobject]@{ DisplayName = 'Something Else'; UninstallString = ''; InstallLocation = 'wrong'; DisplayIcon = '' }
  'fake:game' = [pscustomobject]@{
    DisplayName = [System.IO.File]::ReadAllText((Join-Path $testRoot 'title.txt')) + ' Deluxe'
    UninstallString = '"C:\G\unins000.exe" /S'
    InstallLocation = (Join-Path $testRoot 'location')
    DisplayIcon = ''
  }
}
function Get-ChildItem {
  [CmdletBinding()] param([string] $LiteralPath, [switch] $Recurse, [switch] $File, [switch] $Directory)
  if ($LiteralPath -like 'HK*:*') { return $fakeKeys[$LiteralPath] }
  Microsoft.PowerShell.Management\Get-ChildItem @PSBoundParameters
}
function Get-ItemProperty {
  [CmdletBinding()] param([string] $LiteralPath)
  $fakeValues[$LiteralPath]
}
# A shortcut file of the test holds its target's path as text.
function New-Object {
  [CmdletBinding()] param([string] $ComObject, [Parameter(Position = 0)] [string] $TypeName,
                          [Parameter(Position = 1)] [object[]] $ArgumentList)
  if ($ComObject -ne 'WScript.Shell') { return Microsoft.PowerShell.Utility\New-Object -TypeName $TypeName -ArgumentList $ArgumentList }
  $shell = [pscustomobject]@{}
  $shell | Add-Member -MemberType ScriptMethod -Name CreateShortcut -Value {
    param($path)
    [pscustomobject]@{ TargetPath = [System.IO.File]::ReadAllText($path) }
  }
  $shell
}
)ps";

std::string like_escaped(const std::string& pattern) {
  std::string escaped;
  for (const char c : pattern) {
    // The backtick needs escaping too, or one in a title would act on the character after it:
    // "a`b" becomes "a``b".
    if (c == '[' || c == ']' || c == '`') escaped += '`';
    escaped += c;
  }
  return escaped;
}

// Turns it's into 'it''s'. Only the plain quote is doubled, though PowerShell also reads curly
// ones as quote marks, so the text must hold none of those; the one caller passes the path of a
// numbered tree.
std::string ps_literal(const std::string& text) {
  std::string quoted = "'";
  for (const char c : text) quoted += c == '\'' ? std::string("''") : std::string(1, c);
  return quoted + "'";
}

class RealPowerShell : public test::GameWorld {};

TEST_F(RealPowerShell, GeneratedScriptsParseKeepTheTitleLiteralAndRunNothingOfIt) {
  const fs::path pwsh = VH_PWSH;
  // An empty or outdated VH_PWSH skips the test instead of failing it.
  if (pwsh.empty() || !fs::exists(pwsh)) GTEST_SKIP() << "PowerShell 7 not installed (scripts/powershell-tool.sh)";

  const fs::path scripts = root_ / "scripts", home = root_ / "home", cwd = root_ / "cwd";
  fs::create_directories(scripts);
  fs::create_directories(home / "Desktop");
  // The working folder lies under root_, so a file that title text created by a relative name
  // would turn up in the final search.
  fs::create_directories(cwd);
  const auto& titles = test::hostile_titles();
  for (std::size_t i = 0; i < titles.size(); ++i) {
    const std::string& title = titles[i];
    const fs::path tree = root_ / "trees" / std::to_string(i);
    test::write_file(tree / "title.txt", title);
    fs::create_directories(tree / "location");
    fs::create_directories(tree / "target");
    // The title serves as a folder name just as it stands, so the shared list must hold only
    // titles that the host's file system accepts.
    fs::create_directories(tree / "drive" / "Games" / title);
    // A decoy: a pattern that matched too much could answer with this folder instead.
    fs::create_directories(tree / "drive" / "Games" / "Unrelated");
    // All titles share this desktop, unlike the trees, because the single runner process has one
    // HOME. A script that matched another title's shortcut would report a target in the wrong
    // tree.
    test::write_file(home / "Desktop" / (title + ".lnk"), (tree / "target").string());

    for (const auto& [kind, query] : kQueries) {
      reply(kind, "", 1);
      ASSERT_FALSE(query(title));
      const auto arguments = arguments_of(static_cast<int>(calls().size()));
      ASSERT_EQ(arguments.size(), 6u);
      const std::string name = std::to_string(i) + "-" + kind;
      test::write_file(scripts / (name + ".ps1"), arguments[5]);
      test::write_file(scripts / (name + ".run.ps1"),
                       "$testRoot = " + ps_literal(tree.string()) + "\n" + std::string(kStandIns) + arguments[5]);
    }
  }

  // The paths stand between plain single quotes for the shell, so none may contain one. A run that
  // hangs is ended after 900 seconds with a nonzero status, and the assertion then prints the
  // runner's log.
  const std::string command = "cd '" + cwd.string() + "' && HOME='" + home.string() + "' timeout 900 '" +
                              pwsh.string() + "' -NoProfile -NonInteractive -File '" + VH_PS_RUNNER + "' '" +
                              scripts.string() + "' >'" + (root_ / "runner.log").string() + "' 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0) << test::read_file(root_ / "runner.log");

  for (std::size_t i = 0; i < titles.size(); ++i) {
    const std::string& title = titles[i];
    const fs::path tree = root_ / "trees" / std::to_string(i);
    // "uninstall" has no entry because its output is a JSON record checked separately; at() would
    // throw for any other kind missing here.
    const std::map<std::string, std::string> expected = {
        {"shortcut", (tree / "target").string()},
        {"location", (tree / "location").string()},
        {"drives", (tree / "drive" / "Games" / title).string()},
    };
    for (const auto& [kind, query] : kQueries) {
      const std::string name = std::to_string(i) + "-" + kind;
      SCOPED_TRACE(name + " '" + title + "'");
      EXPECT_EQ(test::read_file(scripts / (name + ".parse")), "");
      EXPECT_EQ(test::read_file(scripts / (name + ".mask")), "*" + like_escaped(name_pattern(title)) + "*");
      const std::string out = test::read_file(scripts / (name + ".out"));
      if (std::string(kind) == "uninstall") {
        // One JSON line per entry whose display name matches the pattern; the host picks the exact one.
        const nlohmann::json entry = nlohmann::json::parse(out, nullptr, false);
        // With exceptions off, parse returns a discarded value for bad text, so this fails and
        // shows the raw output. A second record after the first fails here too, so exactly one
        // entry may match.
        ASSERT_TRUE(entry.is_object()) << out;
        EXPECT_EQ(entry.value("name", ""), title + " Deluxe");
        EXPECT_EQ(entry.value("uninstall", ""), "\"C:\\G\\unins000.exe\" /S");
      } else {
        EXPECT_EQ(out, expected.at(kind));
      }
    }
  }
  // Nothing of any title ran: no file its text would have made exists anywhere.
  for (const auto& entry : fs::recursive_directory_iterator(root_))
    EXPECT_EQ(entry.path().filename().string().rfind("pwned", 0), std::string::npos) << entry.path();
}

}  // namespace
}  // namespace vh::games
