// Hands a web address to the desktop's default handler (the system browser for http and https).
#pragma once

#include <filesystem>
#include <string>

#include "util/result.hpp"

namespace vh::platform {

/** Opens `url` with the system's default handler without waiting for it. */
Result<void> open_with_default_handler(const std::string& url);

/** Shows `folder` in the system's file manager without waiting for it. */
Result<void> open_folder(const std::filesystem::path& folder);

}  // namespace vh::platform
