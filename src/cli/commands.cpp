// The table of varnholt-games sub-commands; each is implemented in its own *_command.cpp file.
#include "cli/cli_command.hpp"

#include <cstdio>

namespace vh::cli {

// Declared here, defined in the sub-command files. Add a line per sub-command.
int run_check_command(const std::vector<std::string>& arguments, const platform::Folders& folders);
// install, update, repair and check-update are defined both in install_command.cpp and in
// install_unavailable.cpp: a build links exactly one of the two.
int run_install_command(const std::vector<std::string>& arguments, const platform::Folders& folders);
int run_launch_command(const std::vector<std::string>& arguments, const platform::Folders& folders);
int run_uninstall_command(const std::vector<std::string>& arguments, const platform::Folders& folders);
int run_extract_command(const std::vector<std::string>& arguments, const platform::Folders& folders);
int run_update_command(const std::vector<std::string>& arguments, const platform::Folders& folders);
int run_repair_command(const std::vector<std::string>& arguments, const platform::Folders& folders);
int run_check_update_command(const std::vector<std::string>& arguments, const platform::Folders& folders);
int run_verify_command(const std::vector<std::string>& arguments, const platform::Folders& folders);

// Built on the first call and kept until the program ends, so the reference stays valid. main
// takes the first matching name and checks the argument count; the commands index `arguments`
// without checking again, so a count here must cover every index its function reads. The usage
// text lists the rows in this order.
const std::vector<SubCommand>& sub_commands() {
  static const std::vector<SubCommand> table = {
      {"check", "NAME", 1, run_check_command},
      {"install", "NAME URL", 2, run_install_command},
      {"launch", "NAME", 1, run_launch_command},
      {"uninstall", "NAME", 1, run_uninstall_command},
      {"extract", "ARCHIVE DIR", 2, run_extract_command},
      {"check-update", "NAME URL", 2, run_check_update_command},
      {"update", "NAME URL", 2, run_update_command},
      {"verify", "NAME", 1, run_verify_command},
      {"repair", "NAME URL", 2, run_repair_command},
  };
  return table;
}

// The returned value becomes the exit status: 1 for a failed command, apart from the 2 that main
// returns for wrong usage.
int print_outcome(const Result<void>& outcome) {
  if (!outcome) {
    std::fprintf(stderr, "%s\n", outcome.message().c_str());
    return 1;
  }
  std::puts("null");
  return 0;
}

}  // namespace vh::cli
