// The table of varnholt-games sub-commands; each is implemented in its own *_command.cpp file.
#include "cli/cli_command.hpp"

namespace vh::cli {

// Declared here, defined in the sub-command files. Add a line per sub-command.
extern const SubCommand kExtractCommand;

const std::vector<SubCommand>& sub_commands() {
  static const std::vector<SubCommand> table = {
      kExtractCommand,
  };
  return table;
}

}  // namespace vh::cli
