// Choosing a game's executable: the first ".exe" that is not an installer, uninstaller or redistributable,
// every file of a folder before any of its sub-folders.
#include "games/executable.hpp"

#include <string>
#include <string_view>
#include <system_error>
#include <type_traits>
#include <unordered_set>
#include <vector>

#include "games/text.hpp"

namespace vh::games {

namespace {

namespace fs = std::filesystem;
using NativeString = fs::path::string_type;
using NativeChar = NativeString::value_type;

bool is_native_separator(NativeChar c) { return c == NativeChar('/') || c == fs::path::preferred_separator; }

/** The last component of an entry's path without building a new path object (the walk's hot spot). */
std::basic_string_view<NativeChar> file_name_of(const NativeString& full) {
  std::size_t i = full.size();
  while (i > 0 && !is_native_separator(full[i - 1])) --i;
  return std::basic_string_view<NativeChar>(full).substr(i);
}

/** Extension "exe" in any letter case; a name whose only dot is its first character has no extension. */
bool has_exe_extension(std::basic_string_view<NativeChar> name) {
  const std::size_t dot = name.rfind(NativeChar('.'));
  if (dot == std::basic_string_view<NativeChar>::npos || dot == 0 || name.size() - dot != 4) return false;
  return lower_ascii(name[dot + 1]) == 'e' && lower_ascii(name[dot + 2]) == 'x' && lower_ascii(name[dot + 3]) == 'e';
}

/** Case-folded name for the rules; only ASCII letters matter to them (see fold_ascii). */
std::string folded(std::basic_string_view<NativeChar> name) {
  std::string out;
  out.reserve(name.size());
  for (const NativeChar c : name) {
    const auto code = static_cast<std::make_unsigned_t<NativeChar>>(lower_ascii(c));
    out += code < 0x80 ? static_cast<char>(code) : '\x80';
  }
  return out;
}

bool is_excluded(const std::string& lower) {
  if (lower.empty() || lower[0] == '.' || lower[0] == '_') return true;
  if (lower == "installer.exe" || lower == "setup.exe") return true;
  for (const std::string_view part : {"unins", "uninstall", "vcredist", "dxsetup"})
    if (lower.find(part) != std::string::npos) return true;
  return false;
}

bool is_acceptable(std::basic_string_view<NativeChar> name) {
  return has_exe_extension(name) && is_valid_text(name) && !is_excluded(folded(name));
}

/**
 * Folders reached through links are entered only once, by the identity of their resolved path. Real
 * sub-folders get their identity from their parent's without a system call; only links are resolved. A folder
 * seen again has either been searched in full without a result, or is being searched (a loop), so skipping it
 * never changes the file chosen.
 */
struct PendingFolder {
  fs::path path;
  NativeString identity;
};

class Walk {
 public:
  std::optional<fs::path> run(const fs::path& root) {
    std::error_code error;
    if (!fs::is_directory(root, error)) return std::nullopt;
    NativeString root_identity = fs::canonical(root, error).native();
    if (error) root_identity = root.native();
    seen_.insert(root_identity);

    // Depth-first with an explicit stack: no recursion, however deep the tree.
    std::vector<std::vector<PendingFolder>> stack(1);
    std::vector<std::size_t> next{0};
    if (auto found = scan(root, root_identity, stack.back())) return found;
    while (!stack.empty()) {
      if (next.back() >= stack.back().size()) {
        stack.pop_back();
        next.pop_back();
        continue;
      }
      PendingFolder folder = std::move(stack.back()[next.back()++]);
      if (!seen_.insert(folder.identity).second) continue;
      std::vector<PendingFolder> children;
      if (auto found = scan(folder.path, folder.identity, children)) return found;
      if (!children.empty()) {
        stack.push_back(std::move(children));
        next.push_back(0);
      }
    }
    return std::nullopt;
  }

 private:
  /** Lists one folder: returns its first acceptable file, or fills `children` with its sub-folders. */
  std::optional<fs::path> scan(const fs::path& folder, const NativeString& identity,
                               std::vector<PendingFolder>& children) {
    std::error_code error;
    fs::directory_iterator it(folder, error);
    if (error) return std::nullopt;
    for (; it != fs::directory_iterator(); it.increment(error)) {
      if (error) break;
      const fs::directory_entry& entry = *it;
      const auto name = file_name_of(entry.path().native());
      // The type comes with the listing; only links cost a look at their target.
      std::error_code type_error;
      const bool is_link = entry.is_symlink(type_error);
      if (type_error) continue;
      if (!is_link) {
        if (entry.is_regular_file(type_error)) {
          if (is_acceptable(name)) return entry.path();
          continue;
        }
        if (type_error || !entry.is_directory(type_error) || type_error) continue;
        // Some libraries report a junction as a directory that is no symlink; its own type tells them apart.
        // (Free where the listing carries it; one look per folder elsewhere.)
        const auto own = entry.symlink_status(type_error);
        if (type_error) continue;
        if (own.type() == fs::file_type::directory) {
          NativeString child_identity = identity;
          if (child_identity.empty() || !is_native_separator(child_identity.back()))
            child_identity += fs::path::preferred_separator;
          child_identity.append(name);
          children.push_back({entry.path(), std::move(child_identity)});
        } else {
          remember_linked_folder(entry.path(), children);
        }
        continue;
      }
      const fs::file_status target = fs::status(entry.path(), type_error);
      if (type_error) continue;
      if (fs::is_regular_file(target)) {
        if (is_acceptable(name)) return entry.path();
      } else if (fs::is_directory(target)) {
        remember_linked_folder(entry.path(), children);
      }
    }
    return std::nullopt;
  }

  /** A folder reached through a link is known by its resolved path. */
  void remember_linked_folder(const fs::path& path, std::vector<PendingFolder>& children) {
    std::error_code error;
    const fs::path resolved = fs::canonical(path, error);
    if (error || seen_.count(resolved.native()) != 0) return;
    children.push_back({path, resolved.native()});
  }

  std::unordered_set<NativeString> seen_;
};

}  // namespace

std::optional<std::filesystem::path> find_game_executable(const std::filesystem::path& folder) {
  return Walk().run(folder);
}

}  // namespace vh::games
