// The Linux stand-ins for the Windows folders (documented in the README).
#include <cstdlib>

#include "platform/folders.hpp"

namespace vh::platform {

namespace {
std::string env_or_empty(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::string(value) : std::string();
}
}  // namespace

Folders Folders::from_environment() {
  Folders folders;
  folders.user_profile = env_or_empty("HOME");
  const std::filesystem::path home = folders.user_profile;
  folders.game_library = home / "Games" / "Varnholt";
  folders.program_files = "/opt/Varnholt";
  folders.program_files_x86 = "/usr/local/games/Varnholt";
  const std::string tmpdir = env_or_empty("TMPDIR");
  folders.temp = tmpdir.empty() ? std::filesystem::path("/tmp") : std::filesystem::path(tmpdir);
  const std::string data_home = env_or_empty("XDG_DATA_HOME");
  folders.web_profile =
      (data_home.empty() ? home / ".local" / "share" : std::filesystem::path(data_home)) / "varnholt-launcher";
  return folders;
}

}  // namespace vh::platform
