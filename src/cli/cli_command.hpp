// The sub-commands of varnholt-games: each lives in its own file and registers itself in the table.
#pragma once

#include <string>
#include <vector>

#include "platform/folders.hpp"
#include "util/result.hpp"

namespace vh::cli {

struct SubCommand {
  const char* name;
  const char* usage;  // arguments, for the help text
  int argument_count;
  /** Runs with exactly `argument_count` arguments; returns the process exit status. */
  int (*run)(const std::vector<std::string>& arguments, const platform::Folders& folders);
};

/** Every sub-command built into this program (defined in commands.cpp). */
const std::vector<SubCommand>& sub_commands();

/** Ends a command that returns nothing as the bridge would: "null" on standard output, or the failure on standard error. */
int print_outcome(const Result<void>& outcome);

}  // namespace vh::cli
