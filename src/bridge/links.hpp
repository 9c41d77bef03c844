// The host side of the link opener: addresses the page's click watcher (or a new-window request) handed over.
#pragma once

#include <string>

#include "util/result.hpp"

namespace vh::bridge {

/** Opens an http, https, mailto or tel address with the system's default handler; refuses anything else. */
Result<void> open_link(const std::string& address);

}  // namespace vh::bridge
