// The downloaded installer against its feed: the same number of bytes and the same SHA-256, or it is not run.
#pragma once

#include <filesystem>

#include "selfupdate/feed.hpp"
#include "util/result.hpp"

namespace vh::selfupdate {

/**
 * Success when `file` holds exactly `feed.size` bytes whose SHA-256 is `feed.sha256`. The size is compared
 * first, so a cut download is refused without reading it. Refusals start "update file refused: ".
 */
Result<void> check_downloaded_file(const std::filesystem::path& file, const Feed& feed);

}  // namespace vh::selfupdate
