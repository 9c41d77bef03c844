// A thread with a stack size of our choosing, for work that needs more than the main thread's reserve.
#pragma once

#include <cstddef>
#include <functional>

#include "util/result.hpp"

namespace vh::platform {

/**
 * Runs `work` on a new thread whose stack is `stack_size` bytes and waits until it has ended. Fails with the
 * system's reason when the thread cannot be created (`work` has not run then).
 */
Result<void> run_on_thread_with_stack(std::size_t stack_size, std::function<void()> work);

}  // namespace vh::platform
