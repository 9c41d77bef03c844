// Building the application context: identity, window definition, asset table, icon and profile folder.
#pragma once

#include "shell/app_context.hpp"
#include "util/result.hpp"

namespace vh::app {

/** The context of the launcher; fails when the stored data is incomplete. */
Result<shell::ApplicationContext> build_context(bool automation_allowed);

}  // namespace vh::app
