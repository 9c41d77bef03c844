// Updates and repairs of installed games over plain range requests: whether the server serves something new, and
// the job steps that fetch only the entries that changed (or broke) and put them in place.
#pragma once

#include <chrono>
#include <cstdint>
#include <string_view>

#include "games/download.hpp"
#include "games/install.hpp"
#include "games/install_job.hpp"
#include "games/update_plan.hpp"
#include "platform/folders.hpp"
#include "util/result.hpp"

namespace vh::games {

/**
 * Whether the service serves `url` for an installed title as something other than what was installed: another
 * address, or the same one whose file changed (asked with a condition: an unchanged file answers 304, nothing
 * else). A title installed before records were kept gets its record from this first check, and is up to date.
 */
Result<UpdateCheck> check_game_update(std::string_view title, std::string_view url, const platform::Folders& folders,
                                      std::chrono::seconds stall_timeout = std::chrono::seconds(30));

/**
 * The steps of an update or repair job of an archive title, once the job holds the title and its mark: reads the
 * new archive's index by range requests, fetches the spans of the entries that are new or differ from the record
 * (a repair also those it finds missing or damaged on disk), unpacks each beside its file and then renames them all
 * into place, and takes away the files the new archive no longer holds. A server that sends no parts gets the
 * whole archive downloaded, and only the changed entries unpacked from it.
 */
JobResult run_update_steps(InstallJob& job, EventSink& events, const InstallOptions& options,
                           const DownloadSettings& settings);

}  // namespace vh::games
