// Finding a game's folder by its title: PowerShell queries, fixed-folder candidates and the name rules.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/folders.hpp"

namespace vh::games {

/** The game name with every space and hyphen replaced by the wildcard "*". */
std::string name_pattern(std::string_view game_name);

/** True when the name may form a folder path: not empty, only ordinary relative components. */
bool is_path_safe(std::string_view game_name);

/**
 * The name a path-safe title takes in Windows paths: the characters Windows forbids in names (control
 * characters and < > : " | ? *) become "_", and so does every trailing dot or space of a component (Windows
 * would drop them), and a device name (CON, NUL, COM1, LPT1, ... also with an extension) gets "_" after its
 * stem. A colon never reaches the file system, so no title can address an alternate data stream.
 */
std::string windows_folder_name(std::string_view game_name);

/**
 * The title as it names the game's folders and files here: `folder_name_of` (no separators left), then
 * `windows_folder_name` on Windows. Install, check, launch and uninstall all go through it.
 */
std::string folder_name(std::string_view game_name);

/** How long one PowerShell query may take before it is ended and counts as nothing. */
inline constexpr int kPowerShellTimeLimitSeconds = 120;

/** Runs a PowerShell script; the trimmed output, or nothing on any failure. */
std::optional<std::string> run_powershell_query(const std::string& script, bool must_be_existing_path);

std::optional<std::string> find_game_by_shortcut(std::string_view game_name);
std::optional<std::string> find_game_in_registry(std::string_view game_name);
std::optional<std::string> find_game_by_drive_scan(std::string_view game_name);
std::optional<std::string> find_uninstall_command(std::string_view game_name);

/** Which command forms the fixed-folder candidates: the launch leaves out the 32-bit program folder. */
enum class CandidatePurpose { InstallationCheck, Launch };

/** The fixed-folder candidates for a path-safe name, in search order; none for any other name. */
std::vector<std::filesystem::path> fixed_folder_candidates(std::string_view game_name,
                                                           const platform::Folders& folders,
                                                           CandidatePurpose purpose);

/**
 * The one folder name a title gives: "%", "/" and "\\" written as "%25", "%2F" and "%5C", every other
 * character unchanged. A title with a separator ("AC/DC") therefore never names a folder inside another
 * title's folder ("AC"), and no two titles share this form of the name.
 */
std::string folder_name_of(std::string_view game_name);

/** The game's folder in the game library folder (only meaningful for a path-safe name). */
std::filesystem::path game_library_folder(std::string_view game_name, const platform::Folders& folders);

}  // namespace vh::games
