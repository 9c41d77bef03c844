// varnholt-games launch NAME: starts the game the way the launch button does; there is no window to minimize.
#include <cstdio>

#include "cli/cli_command.hpp"
#include "games/launch.hpp"

namespace vh::cli {

int run_launch_command(const std::vector<std::string>& arguments, const platform::Folders& folders) {
  const auto launched = games::launch_game(arguments[0], folders, [] { return success(); });
  if (!launched) {
    std::fprintf(stderr, "%s\n", launched.message().c_str());
    return 1;
  }
  std::printf("null\n");
  return 0;
}

}  // namespace vh::cli
