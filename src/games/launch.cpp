#include "games/launch.hpp"

namespace vh::games {
Result<void> launch_game(std::string_view, const platform::Folders&, const MinimizeWindow&) {
  return make_error("launch_game: not implemented yet");
}
}  // namespace vh::games
