// The Linux stand-ins for the Windows folders (listed in docs/games.md).
#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "platform/folders.hpp"
#include "util/text.hpp"

namespace vh::platform {

namespace {

std::string env_or_empty(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::string(value) : std::string();
}

/**
 * The folder the user's files live under. HOME first; without it the account's home from the user database,
 * and "/" as a last resort, so the folders the host writes and deletes are never relative to where it was
 * started.
 */
std::filesystem::path home_folder(const std::string& home) {
  if (!home.empty() && home.front() == '/') return home;
  // Commands read the folders on threads of their own: the re-entrant lookup, with a buffer of this call's own.
  long suggested = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(suggested > 0 ? static_cast<std::size_t>(suggested) : 16384);
  passwd record{};
  passwd* entry = nullptr;
  while (::getpwuid_r(::getuid(), &record, buffer.data(), buffer.size(), &entry) == ERANGE &&
         buffer.size() < (std::size_t{1} << 20))
    buffer.resize(buffer.size() * 2);
  if (entry && entry->pw_dir && entry->pw_dir[0] == '/') return entry->pw_dir;
  return "/";
}

}  // namespace

Folders Folders::from_environment() {
  Folders folders;
  const std::string home = env_or_empty("HOME");
  // The desktop candidate is formed from the variable's text as it is, or from "" when it is not valid text.
  folders.user_profile = is_valid_utf8(home) ? home : std::string();
  const std::filesystem::path user_home = home_folder(home);
  folders.game_library = user_home / "Games" / "Varnholt";
  folders.program_files = "/opt/Varnholt";
  folders.program_files_x86 = "/usr/local/games/Varnholt";
  // Windows hands each user a temporary folder of their own (under the profile's local data); /tmp is shared by
  // every account, where another user could create the launcher's download folder first and plant links in it.
  // So without TMPDIR the user's own cache folder holds a "tmp" folder in the same role.
  const std::string tmpdir = env_or_empty("TMPDIR");
  const std::string cache_home = env_or_empty("XDG_CACHE_HOME");
  folders.temp = !tmpdir.empty() && tmpdir.front() == '/'
                     ? std::filesystem::path(tmpdir)
                     : (!cache_home.empty() && cache_home.front() == '/' ? std::filesystem::path(cache_home)
                                                                         : user_home / ".cache") /
                           "tmp";
  const std::string data_home = env_or_empty("XDG_DATA_HOME");
  // A relative XDG_DATA_HOME is invalid by its own definition and is ignored.
  folders.web_profile =
      (!data_home.empty() && data_home.front() == '/' ? std::filesystem::path(data_home) : user_home / ".local" / "share") /
      "varnholt-launcher";
  folders.launcher_data = folders.web_profile;
  // Beside the profile, not in it: a second start reaches the first without opening the profile folder.
  folders.instance_lock = folders.web_profile;
  folders.instance_lock += ".lock";
  folders.instance_socket = folders.web_profile;
  folders.instance_socket += ".socket";
  const std::string state_home = env_or_empty("XDG_STATE_HOME");
  folders.log_folder =
      (!state_home.empty() && state_home.front() == '/' ? std::filesystem::path(state_home)
                                                        : user_home / ".local" / "state") /
      "varnholt-launcher";
  return folders;
}

}  // namespace vh::platform
