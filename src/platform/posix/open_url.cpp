// Opening an address with the desktop's default handler: xdg-open, started detached and not waited for.
#include "platform/open_url.hpp"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string_view>

namespace vh::platform {

namespace {

/** The first executable `name` on PATH, or "" (looked up before forking: the child may not allocate). */
std::string find_on_path(std::string_view name) {
  const char* path = std::getenv("PATH");
  std::string_view rest = path ? path : "";
  while (true) {
    const auto colon = rest.find(':');
    const std::string_view folder = rest.substr(0, colon);
    const std::string candidate = std::string(folder.empty() ? "." : folder) + "/" + std::string(name);
    if (::access(candidate.c_str(), X_OK) == 0 && !std::filesystem::is_directory(candidate)) return candidate;
    if (colon == std::string_view::npos) return {};
    rest = rest.substr(colon + 1);
  }
}

std::string system_error_text(int error) { return std::strerror(error); }

}  // namespace

Result<void> open_with_default_handler(const std::string& url) {
  const std::string program = find_on_path("xdg-open");
  if (program.empty()) return make_error("xdg-open was not found on PATH");

  // Double fork: the opener is re-parented to init, so it is never waited for and never left a zombie. A
  // close-on-exec pipe carries an exec failure back; end of file on it means the exec went through.
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) return make_error(system_error_text(errno));
  const int null_input = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  char* const argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>(url.c_str()), nullptr};

  const pid_t middle = ::fork();
  if (middle < 0) {
    const int error = errno;
    ::close(report[0]);
    ::close(report[1]);
    if (null_input >= 0) ::close(null_input);
    return make_error(system_error_text(error));
  }
  if (middle == 0) {
    const pid_t opener = ::fork();
    if (opener < 0) {
      const int error = errno;
      (void)!::write(report[1], &error, sizeof error);
      ::_exit(1);
    }
    if (opener == 0) {
      ::setsid();
      if (null_input >= 0) ::dup2(null_input, STDIN_FILENO);
      ::execv(program.c_str(), argv);
      const int error = errno;
      (void)!::write(report[1], &error, sizeof error);
      ::_exit(127);
    }
    ::_exit(0);
  }

  ::close(report[1]);
  if (null_input >= 0) ::close(null_input);
  int status = 0;
  while (::waitpid(middle, &status, 0) < 0 && errno == EINTR) {
  }
  int child_error = 0;
  ssize_t got;
  do {
    got = ::read(report[0], &child_error, sizeof child_error);
  } while (got < 0 && errno == EINTR);
  ::close(report[0]);
  if (got == static_cast<ssize_t>(sizeof child_error)) return make_error(system_error_text(child_error));
  return success();
}

}  // namespace vh::platform
