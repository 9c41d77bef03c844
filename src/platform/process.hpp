// Starting programs: capture output and wait, start and wait, or start detached.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "util/result.hpp"

namespace vh::platform {

struct CapturedRun {
  int exit_code = -1;
  std::string standard_output;  // raw bytes as the program wrote them
};

/**
 * Starts `program` (looked up on the program search path when it names no folder) with `arguments`,
 * empty standard input, standard output captured and standard error discarded, and waits for it.
 * Arguments reach the program exactly as given (on Windows quoted by the standard command-line rules).
 */
Result<CapturedRun> run_and_capture(const std::string& program, const std::vector<std::string>& arguments);

struct CaptureOptions {
  /** Ends the program and fails when it has not finished by then; zero waits without limit. */
  std::chrono::milliseconds time_limit{0};
  /** Windows: a console program gets no console window (CREATE_NO_WINDOW); nothing elsewhere. */
  bool no_window = false;
};

/** As above, within `options.time_limit`; the failure then says that the program took too long. */
Result<CapturedRun> run_and_capture(const std::string& program, const std::vector<std::string>& arguments,
                                    const CaptureOptions& options);

/** Starts `program` with `arguments` and waits until it exits; returns its exit code. */
Result<int> run_and_wait(const std::filesystem::path& program, const std::vector<std::string>& arguments);

/**
 * Starts `program` with no arguments and does not wait; no handle is kept. The program starts in
 * `working_folder`, or in ours when that is empty; a working folder that cannot be entered is a start failure.
 */
Result<void> start_detached(const std::filesystem::path& program, const std::filesystem::path& working_folder = {});

}  // namespace vh::platform
