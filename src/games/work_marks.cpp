// Marks of unfinished work on a game's files, and the claim that keeps two launchers off one title.
#include "games/work_marks.hpp"

#include <fstream>
#include <iterator>
#include <system_error>

#include "games/discovery.hpp"
#include "games/text.hpp"

namespace vh::games {

namespace {

namespace fs = std::filesystem;

fs::path in_marks_folder(const platform::Folders& folders, std::string_view game_name, std::string_view suffix) {
  return marks_folder(folders) / path_from_utf8(folder_name(game_name) + std::string(suffix));
}

Work read_mark(const fs::path& mark) {
  std::error_code error;
  if (!fs::exists(fs::symlink_status(mark, error))) return Work::kNone;
  std::ifstream file(mark, std::ios::binary);
  const std::string content((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  // A mark is written whole, but whatever its content, its presence is what counts.
  return content == "uninstall" ? Work::kUninstall : Work::kInstall;
}

Result<void> remove_mark(const fs::path& mark) {
  std::error_code error;
  fs::remove(mark, error);
  if (error) return make_error("cannot delete " + utf8_of(mark) + ": " + error.message());
  return platform::flush_folder(mark.parent_path());
}

}  // namespace

std::string title_busy_message(std::string_view game_name, Work work) {
  if (work == Work::kUninstall)
    return "Une installation ou une désinstallation de " + std::string(game_name) + " est déjà en cours.";
  return "Une installation de " + std::string(game_name) + " est déjà en cours.";
}

std::string_view work_name(Work work) {
  switch (work) {
    case Work::kInstall: return "install";
    case Work::kUninstall: return "uninstall";
    case Work::kNone: break;
  }
  return "";
}

fs::path marks_folder(const platform::Folders& folders) { return folders.game_library / "%in-progress"; }

Work unfinished_work(std::string_view game_name, const platform::Folders& folders) {
  if (!is_path_safe(game_name)) return Work::kNone;
  return read_mark(in_marks_folder(folders, game_name, ""));
}

Result<std::unique_ptr<TitleWork>> TitleWork::begin(std::string_view game_name, const platform::Folders& folders,
                                                    Work work, bool mark) {
  const fs::path lock = in_marks_folder(folders, game_name, "%lock");
  std::vector<fs::path> made;
  Result<std::unique_ptr<platform::FileClaim>> claim = std::unique_ptr<platform::FileClaim>();
  // Another title's work may remove the folder, empty, between its making and our claim: then it is made again.
  for (int attempt = 0; attempt < 8; ++attempt) {
    std::error_code error;
    for (fs::path folder = marks_folder(folders); !folder.empty() && !fs::exists(folder, error);
         folder = folder.parent_path()) {
      made.push_back(folder);
      if (folder == folder.parent_path()) break;
    }
    fs::create_directories(marks_folder(folders), error);
    if (error) return make_error(error.message());
    claim = platform::try_claim_file(lock);
    if (claim || fs::exists(marks_folder(folders), error)) break;
  }
  if (!claim) return claim.error();
  if (!*claim) return std::unique_ptr<TitleWork>();
  const fs::path mark_path = in_marks_folder(folders, game_name, "");
  const Work found = read_mark(mark_path);
  std::unique_ptr<TitleWork> title(new TitleWork(mark_path, std::move(*claim), found, mark));
  title->made_ = std::move(made);
  if (mark) {
    auto written = platform::write_file_whole(mark_path, in_marks_folder(folders, game_name, "%new"), work_name(work));
    if (!written) return written.error();
  }
  return title;
}

TitleWork::~TitleWork() {
  claim_.reset();
  std::error_code ignored;
  if (fs::exists(mark_, ignored)) return;
  // Only while empty: another title's mark or claim keeps them.
  fs::remove(mark_.parent_path(), ignored);
  for (const fs::path& folder : made_) fs::remove(folder, ignored);
}

Result<void> TitleWork::finish() {
  if (!marked_) return success();
  return remove_mark(mark_);
}

Result<void> TitleWork::abandon() {
  if (!marked_) return success();
  if (found_ != Work::kNone) {
    // The half game it found is still there: say so again, under the mark it had.
    return platform::write_file_whole(mark_, fs::path(mark_) += "%new", work_name(found_));
  }
  return remove_mark(mark_);
}

}  // namespace vh::games
