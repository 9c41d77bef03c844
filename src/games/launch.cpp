// Starting an installed game as an independent process, then minimizing the window that asked for it.
#include "games/launch.hpp"

#include <optional>
#include <system_error>

#include "games/discovery.hpp"
#include "games/executable.hpp"
#include "games/text.hpp"
#include "platform/process.hpp"

namespace vh::games {

namespace {

/** The first folder any source yields; unlike the check, it is taken whether or not it holds a game. */
std::optional<std::filesystem::path> find_launch_folder(std::string_view game_name, const platform::Folders& folders) {
  if (auto folder = find_game_by_shortcut(game_name)) return path_from_utf8(*folder);
  if (auto folder = find_game_in_registry(game_name)) return path_from_utf8(*folder);
  for (const auto& candidate : fixed_folder_candidates(game_name, folders, CandidatePurpose::Launch)) {
    std::error_code error;
    if (std::filesystem::exists(candidate, error)) return candidate;
  }
  if (auto folder = find_game_by_drive_scan(game_name)) return path_from_utf8(*folder);
  return std::nullopt;
}

}  // namespace

Result<void> launch_game(std::string_view game_name, const platform::Folders& folders,
                         const MinimizeWindow& minimize_window) {
  const std::string not_found =
      "Fichier exécutable non trouvé pour " + std::string(game_name) + ". Vérifiez l'installation.";
  const auto folder = find_launch_folder(game_name, folders);
  if (!folder) return make_error(not_found);
  const auto executable = find_game_executable(*folder);
  if (!executable) return make_error(not_found);
  // Games load their data relative to where they start: their own folder, not the launcher's.
  if (auto started = platform::start_detached(*executable, executable->parent_path()); !started)
    return started.error();
  return minimize_window();
}

}  // namespace vh::games
