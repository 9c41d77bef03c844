// Streaming each recorded file through CRC-32, one large read at a time.
#include "games/verify_files.hpp"

#include <cstdio>
#include <memory>
#include <system_error>

#include "archive/codec.hpp"
#include "games/discovery.hpp"
#include "games/text.hpp"

namespace vh::games {

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kReadSize = 1024 * 1024;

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

}  // namespace

Result<VerifyReport> verify_installed_files(const InstalledRecord& record, const fs::path& game_folder,
                                            const CancelSignal* stop, const VerifyProgress& progress) {
  std::uint64_t total = 0;
  for (const RecordedFile& file : record.files) total += file.folder ? 0 : file.size;
  std::uint64_t done = 0;
  std::uint64_t told = 0;
  const auto tell = [&](bool always) {
    if (progress && (always || done - told >= 4 * kReadSize)) {
      progress(done, total);
      told = done;
    }
  };
  const auto stopped = [stop] { return stop && stop->cancelled(); };
  auto buffer = std::make_unique<std::uint8_t[]>(kReadSize);

  VerifyReport report;
  tell(true);
  for (const RecordedFile& file : record.files) {
    if (stopped()) return make_error(std::string(kVerifyCancelled));
    const fs::path path = game_folder / path_from_utf8(file.path);
    std::error_code error;
    const fs::file_status status = fs::symlink_status(path, error);
    if (file.folder) {
      if (!fs::is_directory(status)) report.missing.push_back(file.path);
      continue;
    }
    ++report.checked;
    const std::uint64_t counted_before = done;
    FileState state = FileState::kWhole;
    if (status.type() == fs::file_type::not_found) {
      state = FileState::kMissing;
    } else if (!fs::is_regular_file(status) || fs::file_size(path, error) != file.size || error) {
      state = FileState::kDamaged;
    } else if (std::unique_ptr<std::FILE, FileCloser> stream{open_for_reading(path)}; !stream) {
      state = FileState::kDamaged;
    } else {
      std::setvbuf(stream.get(), nullptr, _IONBF, 0);
      std::uint32_t crc = 0;
      std::uint64_t read_total = 0;
      for (;;) {
        if (stopped()) {
          state = FileState::kStopped;
          break;
        }
        const std::size_t got = std::fread(buffer.get(), 1, kReadSize, stream.get());
        crc = archive::crc32_update(crc, {buffer.get(), got});
        read_total += got;
        done += got;
        tell(false);
        if (got < kReadSize) break;
      }
      if (state != FileState::kStopped && (std::ferror(stream.get()) || read_total != file.size || crc != file.crc32))
        state = FileState::kDamaged;
    }
    if (state == FileState::kStopped) return make_error(std::string(kVerifyCancelled));
    // A file cut short counts whole, so the bar ends full.
    done = counted_before + file.size;
    if (state == FileState::kMissing) report.missing.push_back(file.path);
    if (state == FileState::kDamaged) report.damaged.push_back(file.path);
  }
  tell(true);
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
