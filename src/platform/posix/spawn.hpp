// What the link opener shares with the process code: the program search and the detached start.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "util/result.hpp"

namespace vh::platform::posix {

/**
 * `name` inside each folder of PATH, in order, as execvp would try them: an empty element means the current
 * folder, and an unset PATH means "/bin:/usr/bin" (the C library's default).
 */
std::vector<std::string> path_candidates(std::string_view name);

/** The first of the PATH candidates that is an executable file (not a folder), or "". */
std::string find_on_path(std::string_view name);

/**
 * Starts the program at `path` (no search) with `arguments`, input from /dev/null, in a session of its own,
 * in `working_folder` (ours when empty), and does not wait: it is re-parented to init, so it never becomes
 * our zombie. An exec failure is reported as "cannot start \"LABEL\": REASON".
 */
Result<void> start_detached_program(const std::string& label, const std::string& path,
                                    const std::vector<std::string>& arguments, const std::string& working_folder);

}  // namespace vh::platform::posix
