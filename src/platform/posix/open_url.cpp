// Opening an address with the desktop's default handler: xdg-open, started detached and not waited for.
#include "platform/open_url.hpp"

#include "platform/posix/spawn.hpp"

namespace vh::platform {

Result<void> open_with_default_handler(const std::string& url) {
  const std::string program = posix::find_on_path("xdg-open");
  if (program.empty()) return make_error("xdg-open was not found on PATH");
  return posix::start_detached_program(program, program, {url}, {});
}

Result<void> open_folder(const std::filesystem::path& folder) {
  // A path, never an address: xdg-open hands a folder to the desktop's file manager.
  return open_with_default_handler(folder.string());
}

}  // namespace vh::platform
