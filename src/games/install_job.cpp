// One install of one title: its paths, its stop signals, its claim and mark, and what its ending leaves.
#include "games/install_job.hpp"

#include <system_error>

#include "games/discovery.hpp"
#include "games/text.hpp"
#include "util/text.hpp"

namespace vh::games {

namespace fs = std::filesystem;

InstallKind install_kind(std::string_view url) {
  constexpr std::string_view suffix = ".zip";
  if (url.size() < suffix.size()) return InstallKind::kInstaller;
  const std::string_view tail = url.substr(url.size() - suffix.size());
  for (std::size_t i = 0; i < suffix.size(); ++i) {
    if (lower_ascii(tail[i]) != suffix[i]) return InstallKind::kInstaller;
  }
  return InstallKind::kArchive;
}

std::string job_key(std::string_view title) {
#ifdef _WIN32
  return fold_ascii(folder_name(title));
#else
  return folder_name(title);
#endif
}

Written::Written(fs::path library, fs::path game_folder)
    : library_(std::move(library)), game_folder_(std::move(game_folder)) {
  // The folders between the library and the game folder that this job will have to make.
  std::error_code error;
  for (fs::path folder = game_folder_; !folder.empty() && folder != library_ && folder.has_relative_path();
       folder = folder.parent_path()) {
    if (fs::exists(folder, error)) break;
    missing_.push_back(folder);
    if (folder == folder.parent_path()) break;
  }
}

void Written::remove_unpacked() {
  std::error_code ignored;
  for (auto it = unpacked_.rbegin(); it != unpacked_.rend(); ++it) fs::remove(*it, ignored);
  unpacked_.clear();
  of_archive_.clear();
}

void Written::remove_made_folders() {
  if (game_folder_.empty()) return;
  std::error_code ignored;
  // A game folder this job made holds nothing of anyone else; one that was there keeps what it held.
  if (!missing_.empty() && missing_.front() == game_folder_) fs::remove_all(game_folder_, ignored);
  else if (fs::is_empty(game_folder_, ignored)) fs::remove(game_folder_, ignored);
  for (const fs::path& folder : missing_) fs::remove(folder, ignored);  // only while empty
}

namespace {

fs::path target_of(std::string_view title, const platform::Folders& folders, InstallKind kind) {
  if (kind == InstallKind::kArchive) return game_library_folder(title, folders) / "game.zip";
  return folders.temp / "VHLauncher" / path_from_utf8("setup_" + folder_name(title) + ".exe");
}

}  // namespace

std::string_view purpose_name(JobPurpose purpose) {
  switch (purpose) {
    case JobPurpose::kInstall: return "install";
    case JobPurpose::kUpdate: return "update";
    case JobPurpose::kRepair: return "repair";
  }
  return "install";
}

JobPurpose purpose_of(std::string_view name) {
  if (name == "update") return JobPurpose::kUpdate;
  if (name == "repair") return JobPurpose::kRepair;
  return JobPurpose::kInstall;
}

InstallJob::InstallJob(std::string title, std::string url, platform::Folders folders, JobPurpose purpose)
    : title_(std::move(title)),
      url_(std::move(url)),
      folders_(std::move(folders)),
      kind_(install_kind(url_)),
      purpose_(purpose),
      target_(target_of(title_, folders_, kind_)) {}

void InstallJob::note_served(std::string validator, std::uint64_t size) { served_.emplace(std::move(validator), size); }

void InstallJob::note_index(std::vector<RecordedFile> files) { index_ = std::move(files); }

std::optional<InstalledRecord> InstallJob::installed_record() const {
  if (!served_ || (kind_ == InstallKind::kArchive && !index_)) return std::nullopt;
  InstalledRecord record;
  record.url = url_;
  record.archive = kind_ == InstallKind::kArchive;
  record.validator = served_->first;
  record.size = served_->second;
  if (index_) record.files = *index_;
  return record;
}

fs::path InstallJob::update_parts() const {
  return download_folder() / path_from_utf8("update_" + folder_name(title_) + ".parts");
}

InstallJob::~InstallJob() = default;

fs::path InstallJob::download_folder() const { return folders_.temp / "VHLauncher"; }

fs::path InstallJob::game_folder() const { return game_library_folder(title_, folders_); }

bool InstallJob::stop(StopReason reason) {
  if (reason == StopReason::kNone) return false;
  {
    std::lock_guard lock(stop_mutex_);
    if (stops_closed_ || stop_reason_ != StopReason::kNone) return false;
    stop_reason_ = reason;
  }
  stop_signal_.cancel();
  return true;
}

StopReason InstallJob::stop_reason() const {
  std::lock_guard lock(stop_mutex_);
  return stop_reason_;
}

StopReason InstallJob::close_to_stops() {
  std::lock_guard lock(stop_mutex_);
  stops_closed_ = true;
  return stop_reason_;
}

Result<bool> InstallJob::claim() {
  // An installer writes the game elsewhere, by its own rules: only the claim keeps a second launcher off the
  // title meanwhile. An archive's folder counts as half a game until the mark goes.
  auto claimed = TitleWork::begin(title_, folders_, Work::kInstall, kind_ == InstallKind::kArchive);
  if (!claimed) return claimed.error();
  if (!*claimed) return false;
  work_ = std::move(*claimed);
  if (continuing_) work_->adopt_found_mark();
  written_.emplace(folders_.game_library, kind_ == InstallKind::kArchive ? game_folder() : fs::path());
  return true;
}

Work InstallJob::found() const { return work_ ? work_->found() : Work::kNone; }

ResumePoint InstallJob::resume_point() const { return read_resume_record(target_, url_); }

void InstallJob::keep_resume_point(const ResumePoint& point) const { write_resume_record(target_, url_, point); }

Result<void> InstallJob::settle(JobEnding ending, const std::function<Result<void>()>& seal) {
  const Leftovers left = leftovers(ending);
  Result<void> result = success();
  if (written_ && left.unpacked == Fate::kRemoved) written_->remove_unpacked();
  if (left.download == Fate::kRemoved) {
    std::error_code error;
    fs::remove(resume_record_path(target_), error);
    fs::remove(target_, error);
    if (error && kind_ == InstallKind::kArchive) result = make_error(error.message());
  }
  if (written_ && left.made_folders == Fate::kRemoved) written_->remove_made_folders();
  if (ending == JobEnding::kDone && seal) {
    if (Result<void> sealed = seal(); !sealed) {
      work_.reset();  // the mark stays: the game may not be whole on the disk
      return sealed;
    }
  }
  if (work_ && left.mark == Fate::kRemoved) {
    // Done: the game is whole (even when its archive could not be deleted). Otherwise a half game found at the
    // start is still half a game, and is said so again.
    Result<void> mark = ending == JobEnding::kDone ? work_->finish() : work_->abandon();
    if (result && !mark) result = mark;
  }
  work_.reset();
  return result;
}

}  // namespace vh::games
