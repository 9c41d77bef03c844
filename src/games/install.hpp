// Downloading a game's archive or installer with progress events, then unpacking or running it.
#pragma once

#include <string_view>

#include "platform/folders.hpp"
#include "util/event_sink.hpp"
#include "util/result.hpp"

namespace vh::games {

Result<void> download_and_install_game(std::string_view game_name, std::string_view download_url,
                                       const platform::Folders& folders, EventSink& events);

}  // namespace vh::games
