// Removing a game: the registered uninstaller, an uninstaller in its folder, or the folder itself.
#pragma once

#include <string>
#include <string_view>

#include "platform/folders.hpp"
#include "util/result.hpp"

namespace vh::games {

struct UninstallCommand {
  std::string program;
  std::string argument;  // empty: no argument
};

/** Splits a registered uninstall command into its program and one optional argument. */
UninstallCommand split_uninstall_command(std::string_view command);

Result<void> uninstall_game(std::string_view game_name, const platform::Folders& folders);

}  // namespace vh::games
