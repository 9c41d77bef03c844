// Flushing and claims on POSIX: fsync, and flock, which the system releases when the last descriptor closes.
#include "platform/files.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>

#include "util/text.hpp"

namespace vh::platform {

namespace {

namespace fs = std::filesystem;

Error failure(const fs::path& path, int error) { return make_error(path.string() + ": " + errno_text(error)); }

Result<void> flush_path(const fs::path& path, int flags) {
  const int fd = ::open(path.c_str(), flags | O_CLOEXEC);
  if (fd < 0) return failure(path, errno);
  const int flushed = ::fsync(fd);
  const int error = errno;
  ::close(fd);
  if (flushed != 0) return failure(path, error);
  return success();
}

class PosixClaim final : public FileClaim {
 public:
  PosixClaim(fs::path file, int fd) : file_(std::move(file)), fd_(fd) {}
  ~PosixClaim() override {
    // Removed while still held: whoever opened the old file and locks it next sees that it is gone (below).
    ::unlink(file_.c_str());
    ::close(fd_);
  }

 private:
  fs::path file_;
  int fd_;
};

}  // namespace

Result<void> flush_file(const fs::path& file) { return flush_path(file, O_RDONLY); }

Result<void> flush_folder(const fs::path& folder) { return flush_path(folder, O_RDONLY | O_DIRECTORY); }

Result<void> write_file_whole(const fs::path& file, const fs::path& scratch, std::string_view content) {
  const int fd = ::open(scratch.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return failure(scratch, errno);
  std::size_t done = 0;
  while (done < content.size()) {
    const ssize_t wrote = ::write(fd, content.data() + done, content.size() - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote < 0) {
      const int error = errno;
      ::close(fd);
      return failure(scratch, error);
    }
    done += static_cast<std::size_t>(wrote);
  }
  const int flushed = ::fsync(fd);
  const int error = errno;
  ::close(fd);
  if (flushed != 0) return failure(scratch, error);
  if (::rename(scratch.c_str(), file.c_str()) != 0) return failure(file, errno);
  return flush_folder(file.parent_path());
}

Result<void> replace_file(const fs::path& from, const fs::path& file) {
  // A rename replaces the name whatever the old file's permissions: only the folder's matter.
  if (::rename(from.c_str(), file.c_str()) != 0) return failure(file, errno);
  return success();
}

Result<std::unique_ptr<FileClaim>> try_claim_file(const fs::path& file) {
  // A holder deletes the file before it lets go: the file we opened may be gone by the time we hold it. Then
  // another try opens the one that is there now; a few are plenty, each needs a holder to finish meanwhile.
  for (int attempt = 0; attempt < 16; ++attempt) {
    const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return failure(file, errno);
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      const int error = errno;
      ::close(fd);
      if (error == EWOULDBLOCK) return std::unique_ptr<FileClaim>();
      return failure(file, error);
    }
    struct stat held {};
    struct stat named {};
    if (::fstat(fd, &held) == 0 && ::stat(file.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
        held.st_ino == named.st_ino)
      return std::unique_ptr<FileClaim>(std::make_unique<PosixClaim>(file, fd));
    ::close(fd);
  }
  return std::unique_ptr<FileClaim>();
}

}  // namespace vh::platform
