#include "games/executable.hpp"

namespace vh::games {
std::optional<std::filesystem::path> find_game_executable(const std::filesystem::path&) { return std::nullopt; }
}  // namespace vh::games
