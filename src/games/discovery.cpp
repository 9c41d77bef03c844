// Finding a game's folder by its title. (Searches are filled in by the discovery work.)
#include "games/discovery.hpp"

namespace vh::games {

std::string name_pattern(std::string_view game_name) {
  std::string pattern(game_name);
  for (char& c : pattern)
    if (c == ' ' || c == '-') c = '*';
  return pattern;
}

bool is_path_safe(std::string_view) { return false; }
std::optional<std::string> run_powershell_query(const std::string&, bool) { return std::nullopt; }
std::optional<std::string> find_game_by_shortcut(std::string_view) { return std::nullopt; }
std::optional<std::string> find_game_in_registry(std::string_view) { return std::nullopt; }
std::optional<std::string> find_game_by_drive_scan(std::string_view) { return std::nullopt; }
std::optional<std::string> find_uninstall_command(std::string_view) { return std::nullopt; }

std::vector<std::filesystem::path> fixed_folder_candidates(std::string_view, const platform::Folders&,
                                                           CandidatePurpose) {
  return {};
}

std::filesystem::path game_library_folder(std::string_view game_name, const platform::Folders& folders) {
  return folders.game_library / std::filesystem::path(std::string(game_name));
}

}  // namespace vh::games
