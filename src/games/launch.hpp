// Starting an installed game, then minimizing the window that asked for it.
#pragma once

#include <functional>
#include <string_view>

#include "platform/folders.hpp"
#include "util/result.hpp"

namespace vh::games {

using MinimizeWindow = std::function<Result<void>()>;

Result<void> launch_game(std::string_view game_name, const platform::Folders& folders,
                         const MinimizeWindow& minimize_window);

}  // namespace vh::games
