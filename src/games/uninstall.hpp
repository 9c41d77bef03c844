// Removing a game: the registered uninstaller, an uninstaller in its folder, or the folder itself.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/folders.hpp"
#include "util/result.hpp"

namespace vh::games {

struct UninstallCommand {
  std::string program;
  std::vector<std::string> arguments;  // the switches, split as the program's own runtime would split them
};

/**
 * Splits a registered uninstall command into its program and its switches. The text after the program is
 * split by the Windows command-line rules, so each switch reaches the program as the argument it would see
 * had Windows run the registered text itself; the process start quotes each again by the same rules.
 */
UninstallCommand split_uninstall_command(std::string_view command);

Result<void> uninstall_game(std::string_view game_name, const platform::Folders& folders);

}  // namespace vh::games
