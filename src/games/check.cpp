#include "games/check.hpp"

namespace vh::games {
bool check_game_installed(std::string_view, const platform::Folders&) { return false; }
}  // namespace vh::games
