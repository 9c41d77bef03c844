#include "games/uninstall.hpp"

namespace vh::games {
UninstallCommand split_uninstall_command(std::string_view command) { return {std::string(command), {}}; }
Result<void> uninstall_game(std::string_view, const platform::Folders&) {
  return make_error("uninstall_game: not implemented yet");
}
}  // namespace vh::games
