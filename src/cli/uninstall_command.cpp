// varnholt-games uninstall NAME: removes the game the way the uninstall button does.
#include <cstdio>

#include "cli/cli_command.hpp"
#include "games/uninstall.hpp"

namespace vh::cli {

int run_uninstall_command(const std::vector<std::string>& arguments, const platform::Folders& folders) {
  const auto removed = games::uninstall_game(arguments[0], folders);
  if (!removed) {
    std::fprintf(stderr, "%s\n", removed.message().c_str());
    return 1;
  }
  std::printf("null\n");
  return 0;
}

}  // namespace vh::cli
