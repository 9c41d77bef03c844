// varnholt-games install (update, repair, check-update) in builds without the HTTPS client (the Windows cross build): says so and fails.
#include <cstdio>

#include "cli/cli_command.hpp"

namespace vh::cli {

namespace {

int unavailable(const char* command) {
  std::fprintf(stderr, "%s is not part of this build: it needs the HTTPS client (VH_WITH_NET)\n", command);
  return 1;
}

}  // namespace

int run_install_command(const std::vector<std::string>&, const platform::Folders&) { return unavailable("install"); }
int run_update_command(const std::vector<std::string>&, const platform::Folders&) { return unavailable("update"); }
int run_repair_command(const std::vector<std::string>&, const platform::Folders&) { return unavailable("repair"); }
int run_check_update_command(const std::vector<std::string>&, const platform::Folders&) {
  return unavailable("check-update");
}

}  // namespace vh::cli
