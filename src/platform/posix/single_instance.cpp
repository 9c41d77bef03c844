// One launcher per user's data on Linux: an advisory lock on a file beside the web profile, and a Unix socket
// beside it through which a later start asks the holder to show its window. The kernel drops the lock with the
// process, so a crash leaves nothing that blocks; a stale socket file is replaced by the next holder. No
// session bus is involved.
#include "platform/single_instance.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

#include "util/text.hpp"

namespace vh::platform {

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr std::string_view kShowRequest = "show\n";
constexpr std::string_view kShownAnswer = "shown\n";
// A second start gives up on reaching the first after this long: it must end within a second.
constexpr auto kReachDeadline = std::chrono::milliseconds(800);
constexpr auto kReachPause = std::chrono::milliseconds(40);

struct Claim {
  int lock_fd = -1;
  int listen_fd = -1;
  fs::path socket;
  std::function<void()> show_window;
};

std::mutex claim_mutex;
Claim* held = nullptr;  // never freed: the listener thread may still read it while the process ends

/**
 * The address of the socket file. sun_path holds about a hundred bytes; a longer path is reached through an
 * open descriptor of its folder ("/proc/self/fd/N/name"), which `folder_fd` then holds for the caller to close.
 */
bool socket_address(const fs::path& path, sockaddr_un& address, int& folder_fd) {
  std::memset(&address, 0, sizeof address);
  address.sun_family = AF_UNIX;
  std::string name = path.string();
  folder_fd = -1;
  if (name.size() >= sizeof address.sun_path) {
    folder_fd = ::open(path.parent_path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (folder_fd < 0) return false;
    name = "/proc/self/fd/" + std::to_string(folder_fd) + "/" + path.filename().string();
    if (name.size() >= sizeof address.sun_path) return false;
  }
  std::memcpy(address.sun_path, name.data(), name.size());
  return true;
}

bool same_user(int socket_fd) {
  ucred peer{};
  socklen_t length = sizeof peer;
  return ::getsockopt(socket_fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) == 0 && peer.uid == ::getuid();
}

void set_timeout(int socket_fd, std::chrono::milliseconds limit) {
  timeval value{};
  value.tv_sec = static_cast<time_t>(limit.count() / 1000);
  value.tv_usec = static_cast<suseconds_t>((limit.count() % 1000) * 1000);
  ::setsockopt(socket_fd, SOL_SOCKET, SO_RCVTIMEO, &value, sizeof value);
  ::setsockopt(socket_fd, SOL_SOCKET, SO_SNDTIMEO, &value, sizeof value);
}

/** Reads up to a line break (at most a few bytes: the requests are one word). */
std::string read_line(int socket_fd) {
  std::string text;
  char c = 0;
  while (text.size() < 64) {
    const ssize_t got = ::recv(socket_fd, &c, 1, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    text.push_back(c);
    if (c == '\n') break;
  }
  return text;
}

bool send_all(int socket_fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t sent = ::send(socket_fd, text.data(), text.size(), MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return false;
    text.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

void serve(Claim* claim) {
  for (;;) {
    const int connection = ::accept4(claim->listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      return;  // the socket was shut down: the claim is given up
    }
    // Another account cannot reach into this user's launcher, whatever the socket file's mode.
    if (same_user(connection)) {
      set_timeout(connection, std::chrono::milliseconds(1000));
      if (read_line(connection) == kShowRequest) {
        if (claim->show_window) claim->show_window();
        send_all(connection, kShownAnswer);
      }
    }
    ::close(connection);
  }
}

Result<void> listen_on(Claim& claim) {
  std::error_code ignored;
  fs::remove(claim.socket, ignored);  // left by a holder that ended abruptly; we hold the lock now
  const int socket_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (socket_fd < 0) return make_error("cannot make the instance socket: " + errno_text(errno));
  sockaddr_un address{};
  int folder_fd = -1;
  const bool named = socket_address(claim.socket, address, folder_fd);
  const bool bound = named && ::bind(socket_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                     ::listen(socket_fd, 8) == 0;
  const int error = errno;
  if (folder_fd >= 0) ::close(folder_fd);
  if (!bound) {
    ::close(socket_fd);
    return make_error("cannot listen on " + claim.socket.string() + ": " + (named ? errno_text(error) : "path too long"));
  }
  claim.listen_fd = socket_fd;
  return success();
}

/** Asks the holder to show its window; false when it could not be reached or did not answer. */
bool ask_to_show(const fs::path& socket_path, std::chrono::milliseconds limit) {
  const int socket_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (socket_fd < 0) return false;
  sockaddr_un address{};
  int folder_fd = -1;
  bool shown = false;
  if (socket_address(socket_path, address, folder_fd) &&
      ::connect(socket_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 && same_user(socket_fd)) {
    set_timeout(socket_fd, limit);
    shown = send_all(socket_fd, kShowRequest) && read_line(socket_fd) == kShownAnswer;
  }
  if (folder_fd >= 0) ::close(folder_fd);
  ::close(socket_fd);
  return shown;
}

bool try_lock(int fd) {
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno != EINTR) return false;
  }
  return true;
}

}  // namespace

Result<InstanceRole> claim_single_instance(const Folders& folders, std::function<void()> show_window) {
  std::lock_guard guard(claim_mutex);
  if (held) return InstanceRole::first;
  if (folders.instance_lock.empty() || folders.instance_socket.empty()) return make_error("no instance lock folder");
  std::error_code error;
  fs::create_directories(folders.instance_lock.parent_path(), error);
  // Close-on-exec: a game started from the launcher must not carry the lock on after the launcher ends.
  const int lock_fd = ::open(folders.instance_lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (lock_fd < 0) return make_error("cannot open " + folders.instance_lock.string() + ": " + errno_text(errno));

  const auto deadline = Clock::now() + kReachDeadline;
  for (;;) {
    if (try_lock(lock_fd)) {
      auto* claim = new Claim{lock_fd, -1, folders.instance_socket, std::move(show_window)};
      if (auto listening = listen_on(*claim); !listening) {
        // Still the one launcher: later starts find the lock and end, they only cannot raise this window.
        held = claim;
        return listening.error();
      }
      held = claim;
      std::thread([claim] { serve(claim); }).detach();
      return InstanceRole::first;
    }
    if (errno != EWOULDBLOCK) {
      const std::string reason = errno_text(errno);
      ::close(lock_fd);
      return make_error("cannot lock " + folders.instance_lock.string() + ": " + reason);
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) break;
    if (ask_to_show(folders.instance_socket, left)) {
      ::close(lock_fd);
      return InstanceRole::handed_over;
    }
    // The holder may still be starting (not listening yet) or just ending (the lock is about to be free).
    std::this_thread::sleep_for(kReachPause);
  }
  ::close(lock_fd);
  return InstanceRole::other_unreachable;
}

void release_instance_claim() {
  std::lock_guard guard(claim_mutex);
  if (!held || held->lock_fd < 0) return;
  if (held->listen_fd >= 0) {
    ::shutdown(held->listen_fd, SHUT_RDWR);  // wakes the listener's accept
    std::error_code ignored;
    fs::remove(held->socket, ignored);
  }
  ::close(held->lock_fd);
  held->lock_fd = -1;
}

}  // namespace vh::platform
