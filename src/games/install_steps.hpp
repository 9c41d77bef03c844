// The steps an install and an update share: unpacking options, the download of the job's file, and what a stop,
// a download or an unpacking that did not end well ends the job as.
#pragma once

#include <cstddef>
#include <functional>

#include "archive/zip_extract.hpp"
#include "games/download.hpp"
#include "games/install.hpp"
#include "games/install_job.hpp"

namespace vh::games {

/**
 * The unpacking's own checks: the job's stop signal, the room it needs (for the entries `only` lets through, or
 * all), a record of what it creates, and a note of the archive's index for the title's record.
 */
archive::ExtractOptions extract_options(InstallJob& job, const InstallOptions& options, bool& no_space,
                                        std::function<bool(std::size_t)> only = {});

/** Downloads the job's file; once it is whole, its resume record has served and the job notes what it got. */
DownloadOutcome download_file(InstallJob& job, EventSink& events, const DownloadSettings& settings);

/** What a stop request ends a job as: paused or cancelled. */
JobResult stopped(const InstallJob& job);

/** What a download that did not end whole ends the job as. */
JobResult download_ended(const DownloadOutcome& downloaded, const InstallJob& job);

/** What an unpacking's result means for the job. */
JobResult unpacking_ended(const Result<void>& extracted, bool no_space, const InstallJob& job);

}  // namespace vh::games
