// Removing a game: the registered uninstaller, an uninstaller in its folder, or the folder itself.
#pragma once

#include <functional>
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

/**
 * `uninstall_game`, calling `before_removal` before each file or folder of the library folder is removed (with the
 * count removed so far): tests end the process there to see what a crash leaves.
 */
Result<void> uninstall_game_with_fault_hook(std::string_view game_name, const platform::Folders& folders,
                                            const std::function<void(std::size_t removed)>& before_removal);

}  // namespace vh::games
