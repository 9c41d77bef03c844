// Choosing a game's executable inside its folder.
#pragma once

#include <filesystem>
#include <optional>

namespace vh::games {

/** The first acceptable executable under `folder` (files before sub-folders), or nothing. */
std::optional<std::filesystem::path> find_game_executable(const std::filesystem::path& folder);

}  // namespace vh::games
