// Streaming each recorded file through CRC-32, one large read at a time.
#include "games/verify_files.hpp"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <mutex>
#include <vector>
#include <memory>
#include <new>
#include <system_error>

#include "archive/codec.hpp"
#include "games/discovery.hpp"
#include "games/text.hpp"
#include "util/job_pool.hpp"

namespace vh::games {

namespace {

namespace fs = std::filesystem;

// Small enough for the buffer to stay in the processor's cache between the read and the CRC, large enough that the
// calls cost nothing next to the copying.
constexpr std::size_t kReadSize = 128 * 1024;
// How often the progress is told.
constexpr std::uint64_t kProgressStep = 4 * 1024 * 1024;
// More readers than this gain nothing once the copying fills the memory's bandwidth.
constexpr std::size_t kMostReaders = 4;

// The kernel copies into a buffer that starts on a page several times faster than into one that does not (measured:
// 0.26 s against 0.09 s for 512 MiB from the cache), and malloc's large blocks start 16 bytes into theirs.
constexpr std::align_val_t kPage{4096};

struct PageBufferDelete {
  void operator()(std::uint8_t* bytes) const { ::operator delete[](bytes, kPage); }
};

std::unique_ptr<std::uint8_t[], PageBufferDelete> page_buffer(std::size_t size) {
  return std::unique_ptr<std::uint8_t[], PageBufferDelete>(static_cast<std::uint8_t*>(::operator new[](size, kPage)));
}

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

std::FILE* open_for_reading(const fs::path& path) {
#ifdef _WIN32
  return _wfopen(path.c_str(), L"rb");
#else
  return std::fopen(path.c_str(), "rb");
#endif
}

enum class FileState { kWhole, kMissing, kDamaged, kStopped };

// The bytes read so far, told to the progress every few MiB by whichever thread passes the next step.
class SharedProgress {
 public:
  SharedProgress(const VerifyProgress& progress, std::uint64_t total) : progress_(progress), total_(total) {}
  void add(std::uint64_t bytes) {
    const std::uint64_t done = done_.fetch_add(bytes) + bytes;
    if (!progress_ || done < next_.load()) return;
    std::lock_guard lock(mutex_);
    if (done < next_.load()) return;
    next_.store(done + kProgressStep);
    progress_(std::min(done_.load(), total_), total_);
  }
  void tell_all() {
    if (!progress_) return;
    std::lock_guard lock(mutex_);
    progress_(std::min(done_.load(), total_), total_);
  }

 private:
  const VerifyProgress& progress_;
  const std::uint64_t total_;
  std::atomic<std::uint64_t> done_{0};
  std::atomic<std::uint64_t> next_{kProgressStep};
  std::mutex mutex_;
};

// One file read whole through CRC-32, against its record.
FileState check_file(const RecordedFile& file, const fs::path& path, const CancelSignal* stop, SharedProgress& progress,
                     std::uint8_t* buffer) {
  std::error_code error;
  const fs::file_status status = fs::symlink_status(path, error);
  if (status.type() == fs::file_type::not_found) return FileState::kMissing;
  if (!fs::is_regular_file(status) || fs::file_size(path, error) != file.size || error) return FileState::kDamaged;
  const std::unique_ptr<std::FILE, FileCloser> stream{open_for_reading(path)};
  if (!stream) return FileState::kDamaged;
  std::setvbuf(stream.get(), nullptr, _IONBF, 0);
  std::uint32_t crc = 0;
  std::uint64_t read_total = 0;
  for (;;) {
    if (stop && stop->cancelled()) return FileState::kStopped;
    const std::size_t got = std::fread(buffer, 1, kReadSize, stream.get());
    crc = archive::crc32_update(crc, {buffer, got});
    read_total += got;
    progress.add(got);
    if (got < kReadSize) break;
  }
  if (std::ferror(stream.get()) || read_total != file.size || crc != file.crc32) return FileState::kDamaged;
  return FileState::kWhole;
}

}  // namespace

Result<VerifyReport> verify_installed_files(const InstalledRecord& record, const fs::path& game_folder,
                                            const CancelSignal* stop, const VerifyProgress& progress) {
  std::uint64_t total = 0;
  for (const RecordedFile& file : record.files) total += file.folder ? 0 : file.size;
  SharedProgress shared(progress, total);
  shared.tell_all();

  // Files are read side by side: the copying out of the system's cache, not the CRC, is most of the time.
  std::vector<FileState> states(record.files.size(), FileState::kWhole);
  std::atomic<std::size_t> next{0};
  const std::size_t workers = std::min(worker_count(kMostReaders), std::max<std::size_t>(record.files.size(), 1));
  {
    JobPool pool(workers);
    for (std::size_t worker = 0; worker < workers; ++worker) {
      pool.submit([&] {
        const auto buffer = page_buffer(kReadSize);
        for (std::size_t index = next++; index < record.files.size(); index = next++) {
          const RecordedFile& file = record.files[index];
          const fs::path path = game_folder / path_from_utf8(file.path);
          if (file.folder) {
            std::error_code error;
            if (!fs::is_directory(fs::symlink_status(path, error))) states[index] = FileState::kMissing;
            continue;
          }
          states[index] = check_file(file, path, stop, shared, buffer.get());
          if (states[index] == FileState::kStopped) return;
        }
      });
    }
    pool.wait_idle();
  }
  if (stop && stop->cancelled()) return make_error(std::string(kVerifyCancelled));

  VerifyReport report;
  for (std::size_t index = 0; index < record.files.size(); ++index) {
    const RecordedFile& file = record.files[index];
    if (!file.folder) ++report.checked;
    if (states[index] == FileState::kMissing) report.missing.push_back(file.path);
    if (states[index] == FileState::kDamaged) report.damaged.push_back(file.path);
  }
  // The bar ends full whatever was found: a file cut short or missing counts whole.
  if (progress) progress(total, total);
  return report;
}

Result<VerifyReport> verify_game_files(std::string_view title, const platform::Folders& folders,
                                       const CancelSignal* stop, const VerifyProgress& progress) {
  const std::optional<InstalledRecord> record = read_installed_record(title, folders);
  if (!record || !record->archive || record->files.empty())
    return make_error("Les fichiers de " + std::string(title) +
                      " ne peuvent pas être vérifiés : la liste de ce qui a été installé manque.");
  return verify_installed_files(*record, game_library_folder(title, folders), stop, progress);
}

}  // namespace vh::games
