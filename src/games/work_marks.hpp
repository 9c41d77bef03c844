// Marks of unfinished work on a game's files: an install or an uninstall that has not ended, or never will (a
// crash, a forced shutdown). While a title's mark is on disk its library folder may hold half a game.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files.hpp"
#include "platform/folders.hpp"
#include "util/result.hpp"

namespace vh::games {

enum class Work { kNone, kInstall, kUninstall };

/**
 * The refusal of `work` on a title that another install or uninstall is working on, in this process or another:
 * "Une installation de {name} est déjà en cours." for an install.
 */
std::string title_busy_message(std::string_view game_name, Work work);

/** "install", "uninstall", or "" for none: the names the page is told. */
std::string_view work_name(Work work);

/**
 * The folder of the marks, in the game library folder: "%in-progress". A title's folder name writes "%" as
 * "%25", so no title's folder can take this name, nor the names of the files in it (a title's folder name,
 * then "%lock" or "%new" for the claim and the mark being written).
 */
std::filesystem::path marks_folder(const platform::Folders& folders);

/** The unfinished work the title's mark names; none for a title that cannot name a folder. */
Work unfinished_work(std::string_view game_name, const platform::Folders& folders);

/**
 * One install or uninstall of a title, from its start to its end. It holds the title's claim, which refuses
 * any other (here or in another process) until it ends; a crash drops the claim and leaves the mark.
 */
class TitleWork {
 public:
  /**
   * Claims the title. `mark`: writes the title's mark for `work` (flushed to the disk) before returning, so
   * that it is there before anything of the game is written. Nothing when another install or uninstall of the
   * title holds the claim. Only for path-safe titles.
   */
  static Result<std::unique_ptr<TitleWork>> begin(std::string_view game_name, const platform::Folders& folders,
                                                   Work work, bool mark);

  /** The unfinished work whose mark was there when this one began: the work this one takes over. */
  Work found() const { return found_; }

  /**
   * The mark found was this job's own, left by an earlier run of it that was paused: there is no other work to
   * take over.
   */
  void adopt_found_mark() {
    if (found_ == Work::kInstall) found_ = Work::kNone;
  }

  /** Removes the mark (the folder's change flushed): the game's files are whole, or gone. Nothing without a mark. */
  Result<void> finish();

  /** Ends without a mark of its own: what it found is left as it was (nothing when it found none). */
  Result<void> abandon();

  /**
   * Releases the claim; the mark, if any is left, stays. Without one, the folders `begin` made for it go again
   * when nothing else is in them: an install that fails leaves no trace in the library.
   */
  ~TitleWork();

  TitleWork(const TitleWork&) = delete;
  TitleWork& operator=(const TitleWork&) = delete;

 private:
  TitleWork(std::filesystem::path mark, std::unique_ptr<platform::FileClaim> claim, Work found, bool marked)
      : mark_(std::move(mark)), claim_(std::move(claim)), found_(found), marked_(marked) {}

  std::vector<std::filesystem::path> made_;  // innermost first
  std::filesystem::path mark_;
  std::unique_ptr<platform::FileClaim> claim_;
  Work found_;
  bool marked_;
};

}  // namespace vh::games
