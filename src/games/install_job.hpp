// One install of one title, from the moment it is asked for to its end: what it downloads where, the signals that
// stop or pause it, its claim on the title and its in-progress mark, the resume record of its download and the
// list of what it unpacked. How it ends decides, through one table (job_endings.hpp), what stays on disk.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "games/cancel_signal.hpp"
#include "games/installed_record.hpp"
#include "games/job_endings.hpp"
#include "games/resume_record.hpp"
#include "games/work_marks.hpp"
#include "platform/folders.hpp"
#include "util/result.hpp"

namespace vh::games {

/** The French text an install that was cancelled fails with. */
inline constexpr std::string_view kInstallCancelled = "Installation annulée.";

enum class InstallKind { kArchive, kInstaller };

/** Decided on the whole address, lower-cased: ending in ".zip" (nothing after it, not even a query) is an archive. */
InstallKind install_kind(std::string_view url);

/** Why the job runs: a first install, an update to what the server serves now, or a repair of damaged files. */
enum class JobPurpose { kInstall, kUpdate, kRepair };

/** "install", "update", "repair": the names the page is told and the queue keeps. */
std::string_view purpose_name(JobPurpose purpose);
/** The purpose of that name; an install for any other text. */
JobPurpose purpose_of(std::string_view name);

/** What the job is doing now, for whoever follows it. */
enum class JobPhase { kDownloading, kExtracting, kInstalling };

enum class StopReason { kNone, kCancel, kPause };

/**
 * The key that names a title's job: its folder name, compared as the file system compares names (ASCII case
 * folded on Windows, where "Space Game" and "space game" are one folder). One job per key.
 */
std::string job_key(std::string_view title);

/** Everything the job put on disk that was not there before, so that its ending can take back what it must. */
class Written {
 public:
  /** `game_folder` empty: an installer, whose download folder stays whatever happens. */
  Written(std::filesystem::path library, std::filesystem::path game_folder);

  /** Files and folders made by the unpacking, in order. */
  std::vector<std::filesystem::path>& unpacked() { return unpacked_; }
  /** Every file and folder of the archive unpacked so far, made or replaced. */
  std::vector<std::filesystem::path>& of_archive() { return of_archive_; }

  /** Removes what was unpacked, newest first, so that folders are empty when their turn comes. */
  void remove_unpacked();
  /** Removes the game folder this job made (whole), or the one it found when empty, and the parents it made. */
  void remove_made_folders();

 private:
  std::filesystem::path library_;
  std::filesystem::path game_folder_;
  std::vector<std::filesystem::path> missing_;  // innermost first
  std::vector<std::filesystem::path> unpacked_;
  std::vector<std::filesystem::path> of_archive_;
};

/** How a run of a job ended, and what it answers. */
struct JobResult {
  JobEnding ending = JobEnding::kDone;
  Result<void> result = success();
};

class InstallJob {
 public:
  /** Only for an https address and a path-safe title (the caller checked both). */
  InstallJob(std::string title, std::string url, platform::Folders folders, JobPurpose purpose = JobPurpose::kInstall);
  InstallJob(const InstallJob&) = delete;
  InstallJob& operator=(const InstallJob&) = delete;
  ~InstallJob();

  const std::string& title() const { return title_; }
  const std::string& url() const { return url_; }
  const platform::Folders& folders() const { return folders_; }
  InstallKind kind() const { return kind_; }
  JobPurpose purpose() const { return purpose_; }
  /** The launcher download folder, made at the start of every run. */
  std::filesystem::path download_folder() const;
  /** The game's folder in the library (where an archive is unpacked). */
  std::filesystem::path game_folder() const;
  /** "game.zip" in the game folder, or the installer file in the download folder. */
  const std::filesystem::path& target() const { return target_; }
  /** Where an update keeps the parts of the archive it fetched, in the download folder. */
  std::filesystem::path update_parts() const;

  // What the job installed, noted as it goes (the two notes may come from different threads); written as the
  // title's record once the job is done.
  /** The server's name for the file the job downloaded (or the update read), and its length. */
  void note_served(std::string validator, std::uint64_t size);
  /** The archive's files, from its index. */
  void note_index(std::vector<RecordedFile> files);
  /** Nothing until what the job installed is known: the download served, and for an archive its index read. */
  std::optional<InstalledRecord> installed_record() const;

  // Stopping, from any thread.
  /** Asks the job to stop for `reason`; false once it no longer can (its installer runs) or already was asked. */
  bool stop(StopReason reason);
  StopReason stop_reason() const;
  /** Given by `stop`: the download and the unpacking watch it. */
  const CancelSignal& stop_signal() const { return stop_signal_; }
  /** From here on (an installer is about to run) nothing can be taken back: later stops are refused. */
  StopReason close_to_stops();

  /** This run continues an earlier one of the same job (paused, or cut by the launcher's end): its mark is its own. */
  void set_continuing(bool continuing) { continuing_ = continuing; }

  /** Called on the job's thread at every change of phase. */
  void set_phase_listener(std::function<void(JobPhase)> listener) { phase_listener_ = std::move(listener); }
  void enter(JobPhase phase) const {
    if (phase_listener_) phase_listener_(phase);
  }

  // The disk, on the job's thread.
  /**
   * Claims the title (refusing another install or uninstall of it, here or in another process) and, for an
   * archive, marks its install as under way before anything is written. False when another holds the title.
   */
  Result<bool> claim();
  /** The unfinished work whose mark was there when the claim was taken: the work this job takes over. */
  Work found() const;
  Written& written() { return *written_; }
  /** Where the file on disk can be continued from, as its record says. */
  ResumePoint resume_point() const;
  /** Keeps (or removes, for a point without a validator) the record of where the download can be continued. */
  void keep_resume_point(const ResumePoint& point) const;

  /**
   * Applies `ending`'s row of the table, then releases the claim. Called once, at the end of a run. For `kDone`,
   * `seal` runs once the download is removed and before the mark goes (it makes the game whole on the disk); when
   * it fails, its error is the result and the mark stays. An archive that cannot be removed is the result too
   * (the game stays); an installer file that cannot be is let be.
   */
  Result<void> settle(JobEnding ending, const std::function<Result<void>()>& seal = {});

 private:
  const std::string title_;
  const std::string url_;
  const platform::Folders folders_;
  const InstallKind kind_;
  const JobPurpose purpose_;
  const std::filesystem::path target_;
  std::optional<std::pair<std::string, std::uint64_t>> served_;
  std::optional<std::vector<RecordedFile>> index_;

  mutable std::mutex stop_mutex_;
  StopReason stop_reason_ = StopReason::kNone;
  bool stops_closed_ = false;
  CancelSignal stop_signal_;

  bool continuing_ = false;
  std::function<void(JobPhase)> phase_listener_;
  std::unique_ptr<TitleWork> work_;
  std::optional<Written> written_;
};

}  // namespace vh::games
