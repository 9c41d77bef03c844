// varnholt-games: runs the launcher's game commands from a terminal, on the same code as the bridge.
#include <cstdio>
#include <string>
#include <vector>

#include "cli/cli_command.hpp"

namespace {

int usage() {
  std::fprintf(stderr, "usage: varnholt-games COMMAND ARGS...\n");
  for (const auto& command : vh::cli::sub_commands()) std::fprintf(stderr, "  %s %s\n", command.name, command.usage);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return usage();
  const std::string name = argv[1];
  const std::vector<std::string> arguments(argv + 2, argv + argc);
  for (const auto& command : vh::cli::sub_commands()) {
    if (name != command.name) continue;
    if (static_cast<int>(arguments.size()) != command.argument_count) return usage();
    return command.run(arguments, vh::platform::Folders::from_environment());
  }
  return usage();
}
