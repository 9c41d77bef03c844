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

/**
 * Lets the calling thread give way to the window and its web view when they compete for the processor: for
 * long work in the background (downloading and unpacking a game) whose pace matters less than the window's.
 * The thread keeps the lower priority until it ends; nothing happens where the system refuses.
 */
void lower_current_thread_priority();

}  // namespace vh::platform
