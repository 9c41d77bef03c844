// Starting programs on POSIX systems: fork and exec, with exec failures reported back through a close-on-exec pipe.
#include "platform/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>
#include <utility>

#include "platform/posix/spawn.hpp"
#include "util/text.hpp"

namespace vh::platform {

namespace {

Error start_error(const std::string& program, int error) {
  return make_error("cannot start \"" + program + "\": " + errno_text(error));
}

/** Owns a descriptor; closing is never retried, since a close interrupted by a signal has still released it. */
class Descriptor {
 public:
  Descriptor() = default;
  explicit Descriptor(int fd) : fd_(fd) {}
  Descriptor(Descriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Descriptor& operator=(Descriptor&& other) noexcept {
    if (this != &other) {
      reset();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  ~Descriptor() { reset(); }
  int get() const { return fd_; }
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

struct Pipe {
  Descriptor read_end;
  Descriptor write_end;
};

Result<Pipe> make_pipe() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return make_error("cannot create a pipe: " + errno_text(errno));
  Pipe pipe;
  pipe.read_end = Descriptor(fds[0]);
  pipe.write_end = Descriptor(fds[1]);
  return pipe;
}

// Descriptor targets for the child's standard streams: -1 keeps the parent's stream.
struct StreamPlan {
  int input = -1;
  int output = -1;
  int error = -1;
  bool new_session = false;
  const char* working_folder = nullptr;  // none: the child keeps ours
};

/**
 * Everything the child needs, prepared before fork: after fork in a threaded process the child may only make
 * async-signal-safe calls, so no allocation, no PATH parsing and no string building happen there.
 */
struct ExecPlan {
  std::vector<std::string> candidates;  // full paths to try in order (several when searched on PATH)
  std::vector<std::string> arguments;  // argv[0] first
};

bool holds_nul(const std::string& text) { return text.find('\0') != std::string::npos; }

Result<ExecPlan> plan_exec(const std::string& program, const std::vector<std::string>& arguments, bool search_path) {
  if (program.empty()) return make_error("cannot start a program with an empty name");
  if (holds_nul(program)) return make_error("cannot start \"" + program + "\": the name holds a NUL character");
  for (const auto& argument : arguments)
    if (holds_nul(argument)) return make_error("cannot start \"" + program + "\": an argument holds a NUL character");

  ExecPlan plan;
  if (!search_path || program.find('/') != std::string::npos) {
    plan.candidates.push_back(program);
  } else {
    plan.candidates = posix::path_candidates(program);
  }
  plan.arguments.reserve(arguments.size() + 1);
  plan.arguments.push_back(program);
  plan.arguments.insert(plan.arguments.end(), arguments.begin(), arguments.end());
  return plan;
}

void write_errno_and_exit(int report_fd, int error) {
  // A short write cannot happen for 4 bytes on a pipe; nothing else is possible this late anyway.
  [[maybe_unused]] ssize_t written = ::write(report_fd, &error, sizeof error);
  ::_exit(127);
}

/** Makes `from` the child's stream `to`; all our descriptors are close-on-exec, the stream must not be. */
bool redirect(int from, int to) {
  if (from < 0) return true;
  if (from == to) return ::fcntl(to, F_SETFD, 0) == 0;  // dup2 onto itself would keep close-on-exec
  return ::dup2(from, to) >= 0;
}

/** Runs in the child after fork: sets up the streams, then tries each candidate like execvp would. */
[[noreturn]] void exec_child(const ExecPlan& plan, char* const* argv, const StreamPlan& streams, int report_fd) {
  sigset_t all_unblocked;
  sigemptyset(&all_unblocked);
  sigprocmask(SIG_SETMASK, &all_unblocked, nullptr);
  // An ignored SIGPIPE would otherwise survive exec and surprise the program.
  signal(SIGPIPE, SIG_DFL);
  if (streams.new_session) setsid();
  if (!redirect(streams.input, STDIN_FILENO) || !redirect(streams.output, STDOUT_FILENO) ||
      !redirect(streams.error, STDERR_FILENO))
    write_errno_and_exit(report_fd, errno);
  if (streams.working_folder && ::chdir(streams.working_folder) != 0) write_errno_and_exit(report_fd, errno);

  int reported = ENOENT;
  bool saw_access_denied = false;
  for (const auto& candidate : plan.candidates) {
    ::execv(candidate.c_str(), argv);
    const int error = errno;
    // Like execvp: a missing candidate lets the search go on, a denied one is remembered, anything else stops.
    if (error == EACCES) {
      saw_access_denied = true;
      continue;
    }
    if (error == ENOENT || error == ENOTDIR || error == ENAMETOOLONG || error == ELOOP) {
      reported = error;
      continue;
    }
    reported = error;
    saw_access_denied = false;
    break;
  }
  write_errno_and_exit(report_fd, saw_access_denied ? EACCES : reported);
  ::_exit(127);
}

/** Reads the exec report: 0 when the program started (pipe closed by exec), otherwise the child's errno. */
int read_exec_report(int read_fd) {
  int error = 0;
  ssize_t got;
  do {
    got = ::read(read_fd, &error, sizeof error);
  } while (got < 0 && errno == EINTR);
  return got == static_cast<ssize_t>(sizeof error) ? error : 0;
}

Result<int> wait_for(pid_t pid) {
  int status = 0;
  pid_t waited;
  do {
    waited = ::waitpid(pid, &status, 0);
  } while (waited < 0 && errno == EINTR);
  if (waited < 0) return make_error("cannot wait for the program: " + errno_text(errno));
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

Result<Descriptor> open_null(int flags) {
  const int fd = ::open("/dev/null", flags | O_CLOEXEC);
  if (fd < 0) return make_error("cannot open /dev/null: " + errno_text(errno));
  return Descriptor(fd);
}

/** The argv array over the plan's strings; valid as long as the plan stays where it is. */
std::vector<char*> argv_of(ExecPlan& plan) {
  std::vector<char*> argv;
  for (auto& argument : plan.arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  return argv;
}

/** Forks and execs; on success returns the child's pid, on exec failure the child is reaped and its errno told. */
Result<pid_t> spawn(const std::string& program, ExecPlan& plan, const StreamPlan& streams) {
  auto report = make_pipe();
  if (!report) return report.error();
  const auto argv = argv_of(plan);
  const pid_t pid = ::fork();
  if (pid < 0) return start_error(program, errno);
  if (pid == 0) exec_child(plan, argv.data(), streams, report->write_end.get());
  report->write_end.reset();
  const int error = read_exec_report(report->read_end.get());
  if (error != 0) {
    (void)wait_for(pid);
    return start_error(program, error);
  }
  return pid;
}

}  // namespace

Result<CapturedRun> run_and_capture(const std::string& program, const std::vector<std::string>& arguments) {
  return run_and_capture(program, arguments, CaptureOptions{});
}

Result<CapturedRun> run_and_capture(const std::string& program, const std::vector<std::string>& arguments,
                                    const CaptureOptions& options) {
  auto plan = plan_exec(program, arguments, true);
  if (!plan) return plan.error();
  auto input = open_null(O_RDONLY);
  if (!input) return input.error();
  auto discard = open_null(O_WRONLY);
  if (!discard) return discard.error();
  auto output = make_pipe();
  if (!output) return output.error();

  StreamPlan streams;
  streams.input = input->get();
  streams.output = output->write_end.get();
  streams.error = discard->get();
  auto pid = spawn(program, *plan, streams);
  output->write_end.reset();
  if (!pid) return pid.error();

  CapturedRun run;
  char buffer[16384];
  const bool limited = options.time_limit.count() > 0;
  const auto deadline = std::chrono::steady_clock::now() + options.time_limit;
  while (true) {
    if (limited) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      pollfd ready{output->read_end.get(), POLLIN, 0};
      const int polled = left.count() > 0 ? ::poll(&ready, 1, static_cast<int>(left.count())) : 0;
      if (polled < 0 && errno == EINTR) continue;
      if (polled == 0) {
        ::kill(*pid, SIGKILL);
        (void)wait_for(*pid);
        return make_error("\"" + program + "\" did not finish within " +
                          std::to_string(options.time_limit.count() / 1000) + " s");
      }
    }
    const ssize_t got = ::read(output->read_end.get(), buffer, sizeof buffer);
    if (got > 0) {
      run.standard_output.append(buffer, static_cast<std::size_t>(got));
    } else if (got == 0 || errno != EINTR) {
      break;
    }
  }
  output->read_end.reset();
  auto exit_code = wait_for(*pid);
  if (!exit_code) return exit_code.error();
  run.exit_code = *exit_code;
  return run;
}

Result<int> run_and_wait(const std::filesystem::path& program, const std::vector<std::string>& arguments) {
  // A bare name is searched on PATH, as the Windows process creation does for a registered "MsiExec.exe /X{...}".
  auto plan = plan_exec(program.string(), arguments, true);
  if (!plan) return plan.error();
  auto pid = spawn(program.string(), *plan, StreamPlan{});
  if (!pid) return pid.error();
  return wait_for(*pid);
}

Result<void> start_detached(const std::filesystem::path& program, const std::filesystem::path& working_folder) {
  const std::string name = program.string();
  // A relative program would be looked for in the working folder once the child has entered it.
  std::error_code ignored;
  const std::string exec_name = working_folder.empty() ? name : std::filesystem::absolute(program, ignored).string();
  return posix::start_detached_program(name, exec_name.empty() ? name : exec_name, {}, working_folder.string());
}

namespace posix {

std::vector<std::string> path_candidates(std::string_view name) {
  const char* path_variable = std::getenv("PATH");
  const std::string_view search = path_variable ? path_variable : "/bin:/usr/bin";
  std::vector<std::string> candidates;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = search.find(':', start);
    std::string folder(search.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (folder.empty()) folder = ".";
    candidates.push_back(folder + "/" + std::string(name));
    if (end == std::string_view::npos) return candidates;
    start = end + 1;
  }
}

std::string find_on_path(std::string_view name) {
  for (const auto& candidate : path_candidates(name)) {
    std::error_code ignored;
    if (::access(candidate.c_str(), X_OK) == 0 && !std::filesystem::is_directory(candidate, ignored)) return candidate;
  }
  return {};
}

Result<void> start_detached_program(const std::string& label, const std::string& path,
                                    const std::vector<std::string>& arguments, const std::string& working_folder) {
  auto plan = plan_exec(path, arguments, false);
  if (!plan) return plan.error();
  auto input = open_null(O_RDONLY);
  if (!input) return input.error();
  auto report = make_pipe();
  if (!report) return report.error();

  const auto argv = argv_of(*plan);
  StreamPlan streams;
  streams.input = input->get();
  // Its own session: the program must not die with the launcher's terminal or process group.
  streams.new_session = true;
  if (!working_folder.empty()) streams.working_folder = working_folder.c_str();

  // The intermediate child exits at once, so the program is adopted by init and never becomes our zombie.
  const pid_t middle = ::fork();
  if (middle < 0) return start_error(label, errno);
  if (middle == 0) {
    const pid_t program = ::fork();
    if (program < 0) write_errno_and_exit(report->write_end.get(), errno);
    if (program == 0) exec_child(*plan, argv.data(), streams, report->write_end.get());
    ::_exit(0);
  }
  report->write_end.reset();
  const int error = read_exec_report(report->read_end.get());
  (void)wait_for(middle);
  if (error != 0) return start_error(label, error);
  return success();
}

}  // namespace posix

}  // namespace vh::platform
