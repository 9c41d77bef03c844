// The named pipe between launchers of the same user's data on Windows: the launcher holding the claim listens
// on it, a later start asks through it for the holder's window to be shown.
#pragma once

#include <chrono>
#include <functional>
#include <string>

#include "util/result.hpp"

namespace vh::platform::windows {

/** The holder's side of the pipe; made by `listen_for_later_starts`, ended by `stop_listening`. */
struct InstancePipeListener;

/**
 * Listens on `pipe_name` (a pipe of this name must not exist yet) on a thread of its own. Only processes of
 * this user on this machine can connect. Each "show" request is answered once `show_window` has returned.
 */
Result<InstancePipeListener*> listen_for_later_starts(const std::wstring& pipe_name,
                                                     std::function<void()> show_window);

/**
 * Stops the listening thread and closes the pipe; waits for the thread a bounded time (a `show_window` that
 * hangs is left to end with the process). The listener is gone afterwards.
 */
void stop_listening(InstancePipeListener* listener);

/**
 * A later start's request: connects to `pipe_name` (waiting for a busy pipe until `deadline`), lets the
 * holder's process take the foreground, asks it to show its window and waits for its answer until `deadline`.
 * True once the holder, a process of this same user, answered; false when there was no pipe, it stayed busy,
 * or no answer came in time.
 */
bool ask_holder_to_show(const std::wstring& pipe_name, std::chrono::steady_clock::time_point deadline);

}  // namespace vh::platform::windows
