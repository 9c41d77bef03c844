// Test build only: commands that let window tests drive the host side of the bridge.
#pragma once

#include "bridge/dispatcher.hpp"
#include "shell/shell.hpp"

namespace vh::app {

/** Adds `test_emit_event` ({event, payload, count}): emits the event `count` times (default 1). */
void add_automation_commands(bridge::Dispatcher& dispatcher, shell::Shell& shell);

}  // namespace vh::app
