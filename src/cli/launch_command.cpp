// varnholt-games launch NAME: starts the game the way the launch button does; there is no window to minimize.
#include "cli/cli_command.hpp"
#include "games/launch.hpp"

namespace vh::cli {

int run_launch_command(const std::vector<std::string>& arguments, const platform::Folders& folders) {
  return print_outcome(games::launch_game(arguments[0], folders, [] { return success(); }));
}

}  // namespace vh::cli
