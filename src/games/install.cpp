#include "games/install.hpp"

namespace vh::games {
Result<void> download_and_install_game(std::string_view, std::string_view, const platform::Folders&, EventSink&) {
  return make_error("download_and_install_game: not implemented yet");
}
}  // namespace vh::games
