// Checking for updates, and fetching and applying only what changed.
#include "games/game_update.hpp"

#include <set>
#include <system_error>
#include <unordered_set>

#include <nlohmann/json.hpp>

#include "archive/zip_extract.hpp"
#include "games/check.hpp"
#include "games/discovery.hpp"
#include "games/install_steps.hpp"
#include "games/installed_record.hpp"
#include "games/remote_archive.hpp"
#include "games/span_download.hpp"
#include "games/text.hpp"
#include "games/update_plan.hpp"
#include "games/verify_files.hpp"
#include "games/work_marks.hpp"
#include "platform/files.hpp"
#include "util/log.hpp"

namespace vh::games {

namespace {

namespace fs = std::filesystem;

// Entries closer than this are fetched by one request: a request costs more than these bytes.
constexpr std::uint64_t kMergeGap = 64 * 1024;

// The ending of the files an update unpacks beside the ones they replace.
constexpr const char* kStagedEnding = ".vhupdate";

#ifdef _WIN32
constexpr bool kFoldCase = true;  // one file whatever the case of its name
#else
constexpr bool kFoldCase = false;
#endif

bool installed_here(std::string_view title, const platform::Folders& folders) {
  std::error_code error;
  return fs::is_directory(game_library_folder(title, folders), error) &&
         unfinished_work(title, folders) == Work::kNone;
}

/** The check of a title whose record holds no index: only the file's name on the server tells. */
UpdateCheck by_validator(const InstalledRecord& record, const RemoteIndex& served) {
  if (served.answer == RemoteIndex::Answer::kUnchanged) return {};
  if (!record.validator.empty() && served.validator == record.validator) return {};
  // Without a name for the file there is nothing to compare: it is taken as unchanged.
  if (record.validator.empty() && served.validator.empty()) return {};
  return {true, served.total};
}

/** A record of what the server serves now, taken as what is installed. */
InstalledRecord record_of(std::string_view url, const RemoteIndex& served, bool archive) {
  InstalledRecord record;
  record.url = std::string(url);
  record.archive = archive;
  record.validator = served.validator;
  record.size = served.total;
  if (served.reader) record.files = recorded_files(served.reader->entries(), served.reader->bias());
  return record;
}

void keep_record(std::string_view title, const platform::Folders& folders, const InstalledRecord& record) {
  if (Result<void> kept = write_installed_record(title, folders, record); !kept)
    log::line("installed record not kept: " + kept.message());
}

UpdateCheck plan_cost(const InstalledRecord& record, const RemoteIndex& served) {
  const archive::ZipReader& reader = *served.reader;
  const UpdatePlan plan = plan_update(record.files, reader.entries(), {}, kFoldCase);
  if (plan.empty()) return {};
  const auto spans = merge_spans(entry_spans(reader.entries(), plan.fetch, reader.bias(), reader.directory_start()), kMergeGap);
  return {true, spans_size(spans)};
}

// The fetched entries, unpacked beside the files they replace, then renamed into place; then the files the new
// archive no longer holds taken away. Once the first file is replaced nothing can be taken back.
JobResult apply_plan(InstallJob& job, archive::ZipReader& reader, const fs::path& archive_label, const UpdatePlan& plan,
                     const InstallOptions& options) {
  job.enter(JobPhase::kExtracting);
  const std::unordered_set<std::size_t> wanted(plan.fetch.begin(), plan.fetch.end());
  bool no_space = false;
  archive::ExtractOptions extract =
      extract_options(job, options, no_space, [&wanted](std::size_t index) { return wanted.count(index) > 0; });
  std::vector<std::pair<fs::path, fs::path>> staged;
  extract.staged_ending = kStagedEnding;
  extract.staged = &staged;
  const Result<void> extracted = archive::extract_zip(reader, archive_label, job.game_folder(), extract);
  if (JobResult ended = unpacking_ended(extracted, no_space, job); ended.ending != JobEnding::kDone) return ended;

  if (job.close_to_stops() != StopReason::kNone) return stopped(job);
  for (std::size_t index = 0; index < staged.size(); ++index) {
    if (options.fault_hook) options.fault_hook(InstallStep::kApply, index);
    const auto& [beside, file] = staged[index];
    if (Result<void> placed = platform::replace_file(beside, file); !placed)
      return {JobEnding::kFailedApplying, placed};
  }
  const fs::path folder = job.game_folder();
  for (const std::string& path : plan.remove) {
    std::error_code error;
    fs::remove(folder / path_from_utf8(path), error);
    if (error) return {JobEnding::kFailedApplying, make_error("cannot delete " + path + ": " + error.message())};
  }
  for (const std::string& path : plan.remove_folders) {
    std::error_code ignored;  // a folder that still holds the user's files stays
    fs::remove(folder / path_from_utf8(path), ignored);
  }
  return {};
}

// The server sends no parts: the whole archive comes, and only what changed is unpacked from it.
JobResult update_from_whole_archive(InstallJob& job, EventSink& events, const InstallOptions& options,
                                    const DownloadSettings& settings, const InstalledRecord& installed,
                                    const std::set<std::string>& damaged) {
  const DownloadOutcome downloaded = download_file(job, events, settings);
  if (downloaded.end != DownloadEnd::kDone) return download_ended(downloaded, job);
  Result<archive::ZipReader> reader = archive::ZipReader::open(job.target());
  if (!reader) return {JobEnding::kFailedUnpacking, reader.error()};
  const UpdatePlan plan = plan_update(installed.files, reader->entries(), damaged, kFoldCase);
  return apply_plan(job, *reader, job.target(), plan, options);
}

}  // namespace

Result<UpdateCheck> check_game_update(std::string_view title, std::string_view url, const platform::Folders& folders,
                                      std::chrono::seconds stall_timeout) {
  if (Result<void> allowed = check_install_request(title, url); !allowed) return allowed.error();
  const bool archive = install_kind(url) == InstallKind::kArchive;
  const std::optional<InstalledRecord> record = read_installed_record(title, folders);
  if (!record && !(archive ? installed_here(title, folders) : check_game_installed(title, folders)))
    return make_error(std::string(title) + " n'est pas installé.");

  RemoteIndexRequest request;
  request.stall_timeout = stall_timeout;
  const bool same_address = record && record->url == url;
  // The same file is asked for under its name: unchanged, the server sends nothing.
  if (same_address) request.unless_validator = record->validator;
  Result<RemoteIndex> served = archive ? read_remote_index(url, request) : read_remote_head(url, request);
  if (!served) return served.error();

  if (!record) {
    // Installed before records were kept: what is served now is taken as what was installed.
    keep_record(title, folders, record_of(url, *served, archive));
    return UpdateCheck{};
  }
  if (served->answer == RemoteIndex::Answer::kUnchanged) return UpdateCheck{};
  if (!archive || record->files.empty() || !served->reader) {
    if (!same_address) return UpdateCheck{true, served->total};
    return by_validator(*record, *served);
  }
  const UpdateCheck check = plan_cost(*record, *served);
  // The same files put up again (under a new name or at a new address): that is noted, nothing is offered.
  if (!check.update) keep_record(title, folders, record_of(url, *served, true));
  return check;
}

JobResult run_update_steps(InstallJob& job, EventSink& events, const InstallOptions& options,
                           const DownloadSettings& settings) {
  InstalledRecord installed = read_installed_record(job.title(), job.folders()).value_or(InstalledRecord{});
  if (!installed.archive) installed.files.clear();

  // A repair, or an update that takes over work a crash cut short, first looks at what is on disk.
  std::set<std::string> damaged;
  if ((job.purpose() == JobPurpose::kRepair || job.found() != Work::kNone) && !installed.files.empty()) {
    Result<VerifyReport> report = verify_installed_files(installed, job.game_folder(), &job.stop_signal(), {});
    if (!report) {
      if (job.stop_signal().cancelled()) return stopped(job);
      return {JobEnding::kFailedBeforeBody, report.error()};
    }
    damaged.insert(report->missing.begin(), report->missing.end());
    damaged.insert(report->damaged.begin(), report->damaged.end());
  }

  RemoteIndexRequest request;
  request.stop = [&stop = job.stop_signal()] { return stop.cancelled(); };
  request.stall_timeout = settings.stall_timeout;
  Result<RemoteIndex> served = read_remote_index(job.url(), request);
  if (job.stop_signal().cancelled()) return stopped(job);
  if (!served) return {JobEnding::kFailedBeforeBody, served.error()};
  if (served->answer != RemoteIndex::Answer::kIndex)
    return update_from_whole_archive(job, events, options, settings, installed, damaged);

  archive::ZipReader& reader = *served->reader;
  const UpdatePlan plan = plan_update(installed.files, reader.entries(), damaged, kFoldCase);
  const auto spans = merge_spans(entry_spans(reader.entries(), plan.fetch, reader.bias(), reader.directory_start()), kMergeGap);
  const fs::path parts = job.update_parts();
  const DownloadOutcome fetched = download_spans(job.url(), served->validator, spans, parts, events, settings);
  struct RemoveParts {
    const fs::path& file;
    ~RemoveParts() {
      std::error_code ignored;
      fs::remove(file, ignored);
    }
  } remove_parts{parts};
  if (fetched.end != DownloadEnd::kDone) return download_ended(fetched, job);
  served->source->use_fetched(parts, spans);
  job.note_served(served->validator, served->total);
  return apply_plan(job, reader, parts, plan, options);
}

}  // namespace vh::games
