// The installation check: can a folder holding a playable executable be found for this title?
#pragma once

#include <string_view>

#include "platform/folders.hpp"

namespace vh::games {

bool check_game_installed(std::string_view game_name, const platform::Folders& folders);

}  // namespace vh::games
