// The installation check: a game counts as installed when some source leads to a folder with a playable executable,
// unless an install or uninstall of it has not ended.
#include "games/check.hpp"

#include <system_error>

#include "games/discovery.hpp"
#include "games/executable.hpp"
#include "games/text.hpp"
#include "games/work_marks.hpp"

namespace vh::games {

namespace {

bool holds_executable(const std::optional<std::string>& folder) {
  return folder && find_game_executable(path_from_utf8(*folder)).has_value();
}

}  // namespace

bool check_game_installed(std::string_view game_name, const platform::Folders& folders) {
  // An install or uninstall that has not ended may have left any part of the game: none of it counts.
  if (unfinished_work(game_name, folders) != Work::kNone) return false;
  // A folder without an executable does not settle the question: the next source may still find the game.
  if (holds_executable(find_game_by_shortcut(game_name))) return true;
  if (holds_executable(find_game_in_registry(game_name))) return true;
  for (const auto& candidate : fixed_folder_candidates(game_name, folders, CandidatePurpose::InstallationCheck)) {
    std::error_code error;
    if (std::filesystem::exists(candidate, error) && find_game_executable(candidate)) return true;
  }
  return holds_executable(find_game_by_drive_scan(game_name));
}

}  // namespace vh::games
