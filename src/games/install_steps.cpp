// The steps an install and an update share.
#include "games/install_steps.hpp"

#include "archive/zip_reader.hpp"
#include "games/installed_record.hpp"

namespace vh::games {

// Connects an install job to the unpacker and the downloader, and turns how each ended into a job
// result. The extract options carry callbacks that refer to the job, the install options and the
// no-space flag, so all three must outlive the extraction. Stops in either phase go through the
// same function, which tells a pause from a cancel.
archive::ExtractOptions extract_options(InstallJob& job, const InstallOptions& options, bool& no_space,
                                        std::function<bool(std::size_t)> only) {
  archive::ExtractOptions extract;
  extract.only = only;
  extract.cancelled = [&stop = job.stop_signal()] { return stop.cancelled(); };
  extract.created = &job.written().unpacked();
  extract.unpacked = &job.written().of_archive();
  if (options.fault_hook) extract.before_entry = [&options](std::size_t index) { options.fault_hook(InstallStep::kUnpack, index); };
  extract.before_writing = [&job, &options, &no_space, only](const archive::ZipReader& reader) -> Result<void> {
    job.note_index(recorded_files(reader.entries(), reader.bias()));
    // File systems give whole blocks: small files cost more than their size.
    constexpr std::uint64_t kBlock = 4096;
    std::uint64_t needed = options.extract_margin;
    for (std::size_t index = 0; index < reader.size(); ++index) {
      if (only && !only(index)) continue;
      // Rounds up to whole blocks: 1 byte counts as 4096, 4097 bytes as 8192, and an empty file as
      // 0.
      needed += (reader.entry(index).uncompressed_size + kBlock - 1) / kBlock * kBlock;
    }
    Result<void> room = require_free_space(options.free_space, job.game_folder(), needed, "l'extraction");
    // The flag lets unpacking_ended tell a lack of room from other extraction failures.
    if (!room) no_space = true;
    return room;
  };
  return extract;
}

DownloadOutcome download_file(InstallJob& job, EventSink& events, const DownloadSettings& settings) {
  const DownloadOutcome downloaded = download_to_file(job.url(), job.target(), events, settings);
  // Only a finished download clears the resume point; after any other end it is left as it was.
  if (downloaded.end == DownloadEnd::kDone) {
    job.keep_resume_point({});
    job.note_served(downloaded.validator, downloaded.total);
  }
  return downloaded;
}

JobResult stopped(const InstallJob& job) {
  if (job.stop_reason() == StopReason::kPause) return {JobEnding::kPaused, make_error("Installation en pause.")};
  return {JobEnding::kCancelled, make_error(std::string(kInstallCancelled))};
}

JobResult download_ended(const DownloadOutcome& downloaded, const InstallJob& job) {
  switch (downloaded.end) {
    case DownloadEnd::kCancelled: return stopped(job);
    case DownloadEnd::kNoSpace: return {JobEnding::kNoRoom, downloaded.error};
    case DownloadEnd::kFailed:
      // A failure is split by whether the body had begun to arrive.
      return {downloaded.body_began ? JobEnding::kFailedDownloading : JobEnding::kFailedBeforeBody, downloaded.error};
    case DownloadEnd::kDone: break;
  }
  return {};
}

JobResult unpacking_ended(const Result<void>& extracted, bool no_space, const InstallJob& job) {
  // Checked first, so an extraction that failed because of a stop is not reported as a failure,
  // and a stop arriving just after a successful one still counts.
  if (job.stop_signal().cancelled()) return stopped(job);
  if (no_space) return {JobEnding::kNoRoom, extracted};
  if (!extracted) return {JobEnding::kFailedUnpacking, extracted};
  return {};
}

}  // namespace vh::games
