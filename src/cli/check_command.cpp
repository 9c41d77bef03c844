// varnholt-games check NAME: prints whether the game is found installed, as the page would be told.
#include <cstdio>

#include "cli/cli_command.hpp"
#include "games/check.hpp"

namespace vh::cli {

int run_check_command(const std::vector<std::string>& arguments, const platform::Folders& folders) {
  const bool installed = games::check_game_installed(arguments[0], folders);
  std::printf("%s\n", installed ? "true" : "false");
  return 0;
}

}  // namespace vh::cli
