// Removing a game: the uninstall command registered for it, else an uninstaller in its library folder, else
// the library folder itself.
#include "games/uninstall.hpp"

#include <system_error>
#include <vector>

#include "games/discovery.hpp"
#include "games/installed_record.hpp"
#include "games/text.hpp"
#include "games/work_marks.hpp"
#include "platform/files.hpp"
#include "platform/process.hpp"

namespace vh::games {

namespace {

std::string_view trim_blanks(std::string_view text) {
  const auto begin = text.find_first_not_of(" \t\r\n\v\f");
  if (begin == std::string_view::npos) return {};
  const auto end = text.find_last_not_of(" \t\r\n\v\f");
  return text.substr(begin, end - begin + 1);
}

Result<void> run_uninstaller(const std::filesystem::path& program, const std::vector<std::string>& arguments) {
  // The exit code says nothing reliable about the outcome; the page checks the installation afterwards.
  if (auto run = platform::run_and_wait(program, arguments); !run) return run.error();
  return success();
}

/** The name as text for the "unins" test; a name that is not valid text counts as empty. */
std::string entry_name(const std::filesystem::directory_entry& entry) {
  const std::filesystem::path name = entry.path().filename();
  return is_valid_text(name.native()) ? utf8_of(name) : std::string();
}

/** The first entry of the folder whose lower-cased name holds "unins" (which covers "uninstall"). */
std::optional<std::filesystem::path> find_folder_uninstaller(const std::filesystem::path& folder) {
  std::error_code error;
  std::filesystem::directory_iterator it(folder, error);
  if (error) return std::nullopt;
  for (; it != std::filesystem::directory_iterator(); it.increment(error)) {
    if (error) break;
    const std::string name = fold_ascii(entry_name(*it));
    if (name.find("unins") != std::string::npos || name.find("uninstall") != std::string::npos) return it->path();
  }
  return std::nullopt;
}

/**
 * Splits a command-line tail the way the Microsoft C runtime splits its command line: blanks separate
 * arguments outside quotes; 2n backslashes before a quote give n backslashes and the quote toggles quoting,
 * 2n+1 give n backslashes and a literal quote; a doubled quote inside quotes is a literal quote.
 */
std::vector<std::string> split_windows_arguments(std::string_view text) {
  std::vector<std::string> arguments;
  std::size_t i = 0;
  for (;;) {
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    if (i >= text.size()) break;
    std::string argument;
    bool quoted = false;
    while (i < text.size() && (quoted || (text[i] != ' ' && text[i] != '\t'))) {
      std::size_t backslashes = 0;
      while (i < text.size() && text[i] == '\\') {
        ++backslashes;
        ++i;
      }
      if (i < text.size() && text[i] == '"') {
        argument.append(backslashes / 2, '\\');
        if (backslashes % 2 == 1) {
          argument += '"';
          ++i;
        } else if (quoted && i + 1 < text.size() && text[i + 1] == '"') {
          argument += '"';
          i += 2;
        } else {
          quoted = !quoted;
          ++i;
        }
      } else {
        argument.append(backslashes, '\\');
        if (i < text.size() && (quoted || (text[i] != ' ' && text[i] != '\t'))) argument += text[i++];
      }
    }
    arguments.push_back(std::move(argument));
  }
  return arguments;
}

}  // namespace

UninstallCommand split_uninstall_command(std::string_view command) {
  UninstallCommand split;
  if (!command.empty() && command.front() == '"') {
    const std::size_t closing = command.find('"', 1);
    if (closing == std::string_view::npos) {
      // Never closed: the whole rest is the program, and there is no argument.
      split.program = std::string(command.substr(1));
      return split;
    }
    split.program = std::string(command.substr(1, closing - 1));
    split.arguments = split_windows_arguments(trim_blanks(command.substr(closing + 1)));
    return split;
  }
  const std::size_t space = command.find(' ');
  if (space == std::string_view::npos) {
    split.program = std::string(command);
    return split;
  }
  split.program = std::string(command.substr(0, space));
  split.arguments = split_windows_arguments(command.substr(space + 1));
  return split;
}

namespace {

// Removes the folder one entry after the other, deepest first, as remove_all would, with a hook before each.
Result<void> remove_folder(const std::filesystem::path& folder, const std::function<void(std::size_t)>& before_removal) {
  namespace fs = std::filesystem;
  std::vector<fs::path> entries;
  std::error_code error;
  // A link (or a file) in the folder's place goes alone: nothing it leads to is ours to delete.
  const bool walk = fs::is_directory(fs::symlink_status(folder, error));
  for (auto it = walk ? fs::recursive_directory_iterator(folder, error) : fs::recursive_directory_iterator();
       !error && it != fs::recursive_directory_iterator(); it.increment(error))
    entries.push_back(it->path());
  if (error) return make_error("cannot delete " + utf8_of(folder) + ": " + error.message());
  entries.insert(entries.begin(), folder);
  std::size_t removed = 0;
  // Listed parents first: taken from the end, every folder is empty when its turn comes.
  for (auto it = entries.rbegin(); it != entries.rend(); ++it, ++removed) {
    if (before_removal) before_removal(removed);
    fs::remove(*it, error);
    if (error) return make_error("cannot delete " + utf8_of(folder) + ": " + error.message());
  }
  return success();
}

// `untouched`: set when the failure left everything as it was (an uninstaller that could not be started).
Result<void> remove_game(std::string_view game_name, const platform::Folders& folders, bool& untouched,
                         const std::function<void(std::size_t)>& before_removal) {
  if (const auto command = find_uninstall_command(game_name)) {
    const UninstallCommand split = split_uninstall_command(*command);
    // A registered command is run and nothing else is done; only an empty program lets the fallbacks run.
    if (!split.program.empty()) {
      Result<void> ran = run_uninstaller(path_from_utf8(split.program), split.arguments);
      untouched = !ran;
      return ran;
    }
  }
  if (!is_path_safe(game_name)) return success();
  const std::filesystem::path folder = game_library_folder(game_name, folders);
  if (const auto uninstaller = find_folder_uninstaller(folder)) {
    Result<void> ran = run_uninstaller(*uninstaller, {});
    untouched = !ran;
    return ran;
  }

  std::error_code error;
  const auto status = std::filesystem::symlink_status(folder, error);
  if (error || !std::filesystem::exists(status)) return success();
  if (Result<void> removed = remove_folder(folder, before_removal); !removed) return removed;
  return platform::flush_folder(folder.parent_path());
}

}  // namespace

Result<void> uninstall_game(std::string_view game_name, const platform::Folders& folders) {
  return uninstall_game_with_fault_hook(game_name, folders, {});
}

Result<void> uninstall_game_with_fault_hook(std::string_view game_name, const platform::Folders& folders,
                                            const std::function<void(std::size_t removed)>& before_removal) {
  bool untouched = false;
  if (!is_path_safe(game_name)) return remove_game(game_name, folders, untouched, before_removal);
  // Marked before the first file goes: a game half removed must not count as installed, whatever stops it.
  auto claimed = TitleWork::begin(game_name, folders, Work::kUninstall, true);
  if (!claimed) return claimed.error();
  if (!*claimed) return make_error(title_busy_message(game_name, Work::kUninstall));
  TitleWork& work = **claimed;
  Result<void> removed = remove_game(game_name, folders, untouched, before_removal);
  if (!removed) {
    // The game is as it was when nothing ran; otherwise the mark stays: what is left may be any part of it.
    if (untouched) (void)work.abandon();
    return removed;
  }
  // What was installed is gone: a later install starts a new record.
  remove_installed_record(game_name, folders);
  return work.finish();
}

}  // namespace vh::games
