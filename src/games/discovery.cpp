// Finding a game's folder by its title: PowerShell queries over shortcuts, the Uninstall keys and the drives,
// plus the fixed folders and the rules for using a title in a path.
#include "games/discovery.hpp"

#include <algorithm>
#include <chrono>
#include <initializer_list>
#include <system_error>

#include <nlohmann/json.hpp>

#include "games/text.hpp"
#include "platform/process.hpp"

namespace vh::games {

namespace {

// Quote characters that end a single-quoted PowerShell literal: the apostrophe and U+2018 to U+201B.
constexpr std::string_view kQuoteMarks[] = {"'", "\u2018", "\u2019", "\u201A", "\u201B"};

/** The pattern as the body of a single-quoted literal: each quote mark doubled, so it can never close it. */
std::string single_quoted_body(std::string_view pattern) {
  std::string body;
  std::size_t i = 0;
  while (i < pattern.size()) {
    bool doubled = false;
    for (const auto mark : kQuoteMarks) {
      if (pattern.substr(i, mark.size()) == mark) {
        body.append(mark).append(mark);
        i += mark.size();
        doubled = true;
        break;
      }
    }
    if (!doubled) body += pattern[i++];
  }
  return body;
}

/**
 * To -like, "[", "]" and the backtick are wildcard syntax too: unescaped, "Game [Beta]" would look for one of
 * the letters B, e, t, a, and never match its own folder. Escaped, only "*" and "?" act as wildcards.
 */
std::string like_pattern(std::string_view pattern) {
  std::string escaped;
  for (const char c : pattern) {
    if (c == '[' || c == ']' || c == '`') escaped += '`';
    escaped += c;
  }
  return escaped;
}

/** A pattern of wildcards alone would match every shortcut, key and folder, so no query is run for it. */
bool is_only_wildcards(std::string_view pattern) {
  return pattern.find_first_not_of("*?") == std::string_view::npos;
}

// Every script opens the same way: errors never stop or print, output is UTF-8 without a byte-order mark,
// and the title arrives only inside the literal assigned to $mask.
std::string script_prelude(std::string_view game_name) {
  return "$ErrorActionPreference = 'SilentlyContinue'\n"
         "[Console]::OutputEncoding = New-Object System.Text.UTF8Encoding $false\n"
         "$mask = '*" +
         single_quoted_body(like_pattern(name_pattern(game_name))) + "*'\n";
}

constexpr std::string_view kShortcutScript = R"ps(
$folders = @(
  [Environment]::GetFolderPath('Desktop'),
  [Environment]::GetFolderPath('CommonDesktopDirectory'),
  [Environment]::GetFolderPath('StartMenu'),
  [Environment]::GetFolderPath('CommonStartMenu')
)
$linkMask = $mask + '.lnk'
$link = $null
foreach ($folder in $folders) {
  if (-not $folder) { continue }
  $link = Get-ChildItem -LiteralPath $folder -Recurse -File -ErrorAction SilentlyContinue |
    Where-Object { $_.Name -like $linkMask } | Select-Object -First 1
  if ($link) { break }
}
if ($link) {
  $shell = New-Object -ComObject WScript.Shell
  $target = [string]$shell.CreateShortcut($link.FullName).TargetPath
  if ($target -and (Test-Path -LiteralPath $target)) {
    if (Test-Path -LiteralPath $target -PathType Container) { $target }
    else { [System.IO.Path]::GetDirectoryName($target) }
  }
}
)ps";

// The three Uninstall keys, in the order every registry query walks them.
constexpr std::string_view kUninstallKeys = R"ps(
$keys = @(
  'HKLM:\SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall',
  'HKLM:\SOFTWARE\WOW6432Node\Microsoft\Windows\CurrentVersion\Uninstall',
  'HKCU:\Software\Microsoft\Windows\CurrentVersion\Uninstall'
))ps";

// The first subkey of the Uninstall keys, in key order, whose display name, uninstall string or own name
// matches; only that one is looked at further.
constexpr std::string_view kRegistryEntryScript = R"ps(
$found = $false
$entry = $null
foreach ($key in $keys) {
  foreach ($subkey in @(Get-ChildItem -LiteralPath $key -ErrorAction SilentlyContinue)) {
    $values = Get-ItemProperty -LiteralPath $subkey.PSPath -ErrorAction SilentlyContinue
    if (($values.DisplayName -like $mask) -or ($values.UninstallString -like $mask) -or
        ($subkey.PSChildName -like $mask)) {
      $found = $true
      $entry = $values
      break
    }
  }
  if ($found) { break }
}
)ps";

constexpr std::string_view kInstallLocationScript = R"ps(
if ($found) {
  $location = [string]$entry.InstallLocation
  $uninstall = [string]$entry.UninstallString
  $icon = [string]$entry.DisplayIcon
  $doubleQuote = [string][char]34
  if ($location) {
    $location
  } elseif ($uninstall) {
    $file = $uninstall.Replace($doubleQuote, '')
    $cut = $file.IndexOf(' /')
    if ($cut -ge 0) { $file = $file.Substring(0, $cut) }
    if ($file.EndsWith('.exe', [StringComparison]::OrdinalIgnoreCase)) { [System.IO.Path]::GetDirectoryName($file) }
    else { $file }
  } elseif ($icon) {
    $file = $icon.Replace($doubleQuote, '')
    $cut = $file.IndexOf(',')
    if ($cut -ge 0) { $file = $file.Substring(0, $cut) }
    [System.IO.Path]::GetDirectoryName($file)
  }
}
)ps";

// Every entry whose display name could be the title, in key order, one JSON record a line: which of them is
// the game's is decided by exact comparison outside the script (`find_uninstall_command`).
constexpr std::string_view kUninstallCandidatesScript = R"ps(
foreach ($key in $keys) {
  foreach ($subkey in @(Get-ChildItem -LiteralPath $key -ErrorAction SilentlyContinue)) {
    $values = Get-ItemProperty -LiteralPath $subkey.PSPath -ErrorAction SilentlyContinue
    $name = [string]$values.DisplayName
    if ($name -and ($name -like $mask)) {
      [pscustomobject]@{ name = $name; uninstall = [string]$values.UninstallString } | ConvertTo-Json -Compress
    }
  }
}
)ps";

constexpr std::string_view kDriveScanScript = R"ps(
$names = @('Program Files', 'Program Files (x86)', 'Games', 'Jeux', 'Desktop', '')
$hit = $null
foreach ($drive in @(Get-PSDrive -PSProvider FileSystem -ErrorAction SilentlyContinue)) {
  foreach ($name in $names) {
    if ($name) { $base = [System.IO.Path]::Combine($drive.Root, $name) } else { $base = $drive.Root }
    if (Test-Path -LiteralPath $base -PathType Container) {
      $hit = Get-ChildItem -LiteralPath $base -Directory -ErrorAction SilentlyContinue |
        Where-Object { $_.Name -like $mask } | Select-Object -First 1
      if ($hit) { break }
    }
  }
  if ($hit) { break }
}
if ($hit) { $hit.FullName }
)ps";

/** Runs the script made of the prelude for `game_name` and `parts`, in order. */
std::optional<std::string> run_query(std::string_view game_name, std::initializer_list<std::string_view> parts,
                                     bool folder_answer) {
  if (is_only_wildcards(name_pattern(game_name))) return std::nullopt;
  std::string script = script_prelude(game_name);
  for (const std::string_view part : parts) script.append(part);
  return run_powershell_query(script, folder_answer);
}

/** The formats "{}/{}" over a folder setting, kept with forward slashes and a single separator. */
std::string join_formatted(const std::filesystem::path& folder, std::string_view game_name) {
  std::string text = utf8_of(folder);
  if (text.empty() || text.back() != '/') text += '/';
  return text.append(folder_name(game_name));
}

bool is_device_stem(std::string_view stem) {
  const std::string folded = fold_ascii(stem);
  for (const char* device : {"con", "prn", "aux", "nul", "conin$", "conout$"})
    if (folded == device) return true;
  if (folded.size() < 4 || (folded.substr(0, 3) != "com" && folded.substr(0, 3) != "lpt")) return false;
  const std::string_view number = std::string_view(folded).substr(3);
  // COM0 to COM9, and the superscript digits that Windows also treats as device numbers.
  return (number.size() == 1 && number[0] >= '0' && number[0] <= '9') || number == "\u00B9" || number == "\u00B2" ||
         number == "\u00B3";
}

/** A title as the registry's display names are compared with it: trimmed, ASCII letters in lower case. */
std::string comparable_title(std::string_view text) { return fold_ascii(trim_white_space(repair_utf8(text))); }

bool is_separator(char c) { return c == '/' || c == '\\'; }

}  // namespace

std::string name_pattern(std::string_view game_name) {
  std::string pattern(game_name);
  for (char& c : pattern)
    if (c == ' ' || c == '-') c = '*';
  return pattern;
}

bool is_path_safe(std::string_view game_name) {
  if (game_name.empty()) return false;
  // A NUL would cut the path short where the operating system reads it.
  if (game_name.find('\0') != std::string_view::npos) return false;
  // Both separators count on every platform, so a title is judged the same on Linux as on Windows.
  if (is_separator(game_name.front())) return false;
  // A drive prefix ("C:" or "C:dir"); the other prefixes begin with a separator. Titles such as
  // "Halo: Reach" stay usable.
  const bool drive_letter = (game_name[0] >= 'A' && game_name[0] <= 'Z') || (game_name[0] >= 'a' && game_name[0] <= 'z');
  if (drive_letter && game_name.size() >= 2 && game_name[1] == ':') return false;
  std::size_t start = 0;
  while (start <= game_name.size()) {
    const std::size_t end = std::min(game_name.find_first_of("/\\", start), game_name.size());
    const std::string_view component = game_name.substr(start, end - start);
    // "." and "..", and also names made only of dots and spaces: Windows drops trailing dots and spaces
    // from a component, so "..." or ".. " would climb and "   " would name the parent folder itself.
    if (!component.empty() && component.find_first_not_of(". ") == std::string_view::npos) return false;
    start = end + 1;
  }
  return true;
}

std::string windows_folder_name(std::string_view game_name) {
  std::string result;
  std::size_t start = 0;
  while (start <= game_name.size()) {
    const std::size_t end = std::min(game_name.find_first_of("/\\", start), game_name.size());
    std::string component(game_name.substr(start, end - start));
    for (char& c : component) {
      const auto byte = static_cast<unsigned char>(c);
      if (byte < 0x20 || std::string_view("<>:\"|?*").find(c) != std::string_view::npos) c = '_';
    }
    for (std::size_t i = component.size(); i > 0 && (component[i - 1] == '.' || component[i - 1] == ' '); --i)
      component[i - 1] = '_';
    std::string_view stem = std::string_view(component).substr(0, component.find('.'));
    while (!stem.empty() && stem.back() == ' ') stem.remove_suffix(1);
    if (is_device_stem(stem)) component.insert(stem.size(), "_");
    result += component;
    if (end < game_name.size()) result += game_name[end];
    start = end + 1;
  }
  return result;
}

std::string folder_name(std::string_view game_name) {
  // Separators first, so the whole title is one component; then what Windows refuses in a component.
  std::string one_component = folder_name_of(game_name);
#ifdef _WIN32
  return windows_folder_name(one_component);
#else
  return one_component;
#endif
}

std::optional<std::string> run_powershell_query(const std::string& script, bool must_be_existing_path) {
  // No console window flashes up, no profile or policy of the user's changes what the script does, and a
  // PowerShell that hangs (a dead network drive in the scan) ends the query instead of the command.
  platform::CaptureOptions options;
  options.no_window = true;
  options.time_limit = std::chrono::seconds(kPowerShellTimeLimitSeconds);
  auto run = platform::run_and_capture(
      "powershell", {"-NoProfile", "-NonInteractive", "-ExecutionPolicy", "Bypass", "-Command", script}, options);
  if (!run || run->exit_code != 0) return std::nullopt;
  std::string text = trim_white_space(repair_utf8(run->standard_output));
  if (text.empty()) return std::nullopt;
  if (must_be_existing_path) {
    std::error_code error;
    if (!std::filesystem::exists(path_from_utf8(text), error)) return std::nullopt;
  }
  return text;
}

std::optional<std::string> find_game_by_shortcut(std::string_view game_name) {
  return run_query(game_name, {kShortcutScript}, true);
}

std::optional<std::string> find_game_in_registry(std::string_view game_name) {
  return run_query(game_name, {kUninstallKeys, kRegistryEntryScript, kInstallLocationScript}, true);
}

std::optional<std::string> find_game_by_drive_scan(std::string_view game_name) {
  return run_query(game_name, {kDriveScanScript}, true);
}

std::optional<std::string> find_uninstall_command(std::string_view game_name) {
  // Only an entry named exactly as the title counts: "Go" must never run the uninstaller of "Go Kart", nor
  // "AC" the one of "AC/DC". The first such entry in key order decides, even without an uninstall string.
  const std::string wanted = comparable_title(game_name);
  if (wanted.empty()) return std::nullopt;
  const auto output = run_query(game_name, {kUninstallKeys, kUninstallCandidatesScript}, false);
  if (!output) return std::nullopt;
  std::size_t start = 0;
  while (start < output->size()) {
    const std::size_t end = std::min(output->find('\n', start), output->size());
    const auto record = nlohmann::json::parse(output->substr(start, end - start), nullptr, false);
    start = end + 1;
    if (!record.is_object()) continue;
    const auto name = record.find("name");
    if (name == record.end() || !name->is_string() || comparable_title(name->get<std::string>()) != wanted) continue;
    const auto command = record.find("uninstall");
    if (command == record.end() || !command->is_string()) return std::nullopt;
    std::string text = trim_white_space(command->get<std::string>());
    if (text.empty()) return std::nullopt;
    return text;
  }
  return std::nullopt;
}

std::vector<std::filesystem::path> fixed_folder_candidates(std::string_view game_name,
                                                           const platform::Folders& folders,
                                                           CandidatePurpose purpose) {
  if (!is_path_safe(game_name)) return {};
  std::vector<std::filesystem::path> candidates;
  candidates.push_back(path_from_utf8(join_formatted(folders.game_library, game_name)));
  candidates.push_back(path_from_utf8(join_formatted(folders.program_files, game_name)));
  if (purpose == CandidatePurpose::InstallationCheck)
    candidates.push_back(path_from_utf8(join_formatted(folders.program_files_x86, game_name)));
  std::string desktop = folders.user_profile;
  desktop.append("/Desktop/").append(folder_name(game_name));
  candidates.push_back(path_from_utf8(desktop));
  return candidates;
}

std::string folder_name_of(std::string_view game_name) {
  std::string name;
  for (const char c : game_name) {
    if (c == '%') {
      name += "%25";
    } else if (c == '/') {
      name += "%2F";
    } else if (c == '\\') {
      name += "%5C";
    } else {
      name += c;
    }
  }
  return name;
}

std::filesystem::path game_library_folder(std::string_view game_name, const platform::Folders& folders) {
  return path_from_utf8(join_formatted(folders.game_library, game_name));
}

}  // namespace vh::games
