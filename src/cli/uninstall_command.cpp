// varnholt-games uninstall NAME: removes the game the way the uninstall button does.
#include "cli/cli_command.hpp"
#include "games/uninstall.hpp"

namespace vh::cli {

int run_uninstall_command(const std::vector<std::string>& arguments, const platform::Folders& folders) {
  return print_outcome(games::uninstall_game(arguments[0], folders));
}

}  // namespace vh::cli
