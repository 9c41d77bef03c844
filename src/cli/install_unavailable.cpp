// varnholt-games install in builds without the HTTPS client (the Windows cross build): says so and fails.
#include <cstdio>

#include "cli/cli_command.hpp"

namespace vh::cli {

int run_install_command(const std::vector<std::string>&, const platform::Folders&) {
  std::fprintf(stderr, "install is not part of this build: it needs the HTTPS client (VH_WITH_NET)\n");
  return 1;
}

}  // namespace vh::cli
