// Downloading a game's archive or installer with progress events, then unpacking or running it.
#include "games/install.hpp"

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <system_error>
#include <thread>

#include <nlohmann/json.hpp>

#include "archive/zip_extract.hpp"
#include "games/discovery.hpp"
#include "net/https_get.hpp"
#include "platform/process.hpp"

namespace vh::games {

namespace {

namespace fs = std::filesystem;

// Chunks arrive a TLS record at a time; gathering them before they reach the disk keeps the write
// calls few without ever holding more than this much of the body.
constexpr std::size_t kFileBufferSize = 1024 * 1024;

// An installer that hands over to a child process and exits may still have its file held open for a
// moment; the pause lets that pass before the file is deleted.
constexpr auto kPauseAfterInstaller = std::chrono::milliseconds(500);

enum class Kind { Archive, Installer };

// The whole URL counts, query and fragment included, so "x.zip?sig=1" is an installer.
Kind kind_of(std::string_view url) {
  constexpr std::string_view suffix = ".zip";
  if (url.size() < suffix.size()) return Kind::Installer;
  const std::string_view tail = url.substr(url.size() - suffix.size());
  for (std::size_t i = 0; i < suffix.size(); ++i) {
    const char c = tail[i];
    const char lower = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    if (lower != suffix[i]) return Kind::Installer;
  }
  return Kind::Archive;
}

// Game names are UTF-8 text; a narrow string would be read in the local code page on some systems.
fs::path utf8_path(std::string_view text) {
  return fs::path(std::u8string(reinterpret_cast<const char8_t*>(text.data()), text.size()));
}

Error errno_error(int error, const fs::path& path) {
  if (error != 0) return make_error(std::generic_category().message(error));
  return make_error("cannot write " + path.string());
}

// Creates the target's folder and the target file once the response head is in, then writes every
// chunk and announces it.
class TargetWriter final : public net::ResponseReceiver {
 public:
  TargetWriter(Kind kind, fs::path game_folder, fs::path target, EventSink& events)
      : kind_(kind), game_folder_(std::move(game_folder)), target_(std::move(target)), events_(events) {}

  Result<void> head(std::uint64_t content_length) override {
    const fs::path folder = kind_ == Kind::Archive ? game_folder_ : target_.parent_path();
    std::error_code error;
    fs::create_directories(folder, error);
    if (error) return make_error(error.message());
    buffer_ = std::make_unique<char[]>(kFileBufferSize);
    // The stream's own buffer would be bypassed by chunk-sized writes anyway; ours gathers them.
    file_.rdbuf()->pubsetbuf(nullptr, 0);
    errno = 0;
    file_.open(target_, std::ios::binary | std::ios::out | std::ios::trunc);
    if (!file_.is_open()) return errno_error(errno, target_);
    progress_payload_ = {{"progress", std::uint64_t{0}}, {"total", content_length}};
    return success();
  }

  Result<void> chunk(std::string_view data) override {
    if (buffered_ + data.size() > kFileBufferSize) {
      if (Result<void> flushed = flush(); !flushed) return flushed;
    }
    if (data.size() >= kFileBufferSize) {
      if (Result<void> written = write(data); !written) return written;
    } else {
      std::memcpy(buffer_.get() + buffered_, data.data(), data.size());
      buffered_ += data.size();
    }
    written_ += data.size();
    progress_payload_["progress"] = written_;
    events_.emit("download-progress", progress_payload_);
    return success();
  }

  /** Flushes and closes the file; the data is only known to be written once this succeeded. */
  Result<void> close() {
    if (!file_.is_open()) return success();
    Result<void> flushed = flush();
    errno = 0;
    file_.close();
    if (!flushed) return flushed;
    if (file_.fail()) return errno_error(errno, target_);
    return success();
  }

 private:
  Result<void> flush() {
    const std::size_t count = buffered_;
    buffered_ = 0;
    return write(std::string_view(buffer_.get(), count));
  }

  Result<void> write(std::string_view data) {
    errno = 0;
    file_.write(data.data(), static_cast<std::streamsize>(data.size()));
    if (!file_) return errno_error(errno, target_);
    return success();
  }

  Kind kind_;
  fs::path game_folder_;
  fs::path target_;
  EventSink& events_;
  std::unique_ptr<char[]> buffer_;
  std::size_t buffered_ = 0;
  std::ofstream file_;
  std::uint64_t written_ = 0;
  // Reused for every chunk: only the count changes, so no payload is rebuilt per chunk.
  nlohmann::json progress_payload_;
};

Result<void> unpack_archive(const fs::path& archive, const fs::path& game_folder, EventSink& events) {
  events.emit("install-status", "Extracting...");
  if (Result<void> extracted = archive::extract_zip(archive, game_folder); !extracted) return extracted;
  std::error_code error;
  fs::remove(archive, error);
  if (error) return make_error(error.message());
  return success();
}

Result<void> run_installer(const fs::path& installer, EventSink& events) {
  // Process creation needs the execute permission where the file system has one; where it has none
  // this changes nothing. A failure here shows up as the start failure below.
  std::error_code ignored;
  fs::permissions(installer, fs::perms::owner_exec, fs::perm_options::add, ignored);

  events.emit("install-status", "Installing...");
  // The installer's exit code says nothing we can act on: the installation check afterwards decides.
  if (Result<int> run = platform::run_and_wait(installer, {}); !run) return run.error();
  std::this_thread::sleep_for(kPauseAfterInstaller);
  fs::remove(installer, ignored);
  return success();
}

}  // namespace

Result<void> download_and_install_game(std::string_view game_name, std::string_view download_url,
                                       const platform::Folders& folders, EventSink& events) {
  if (!net::is_https_url(download_url))
    return make_error("refused to download: only https addresses are allowed");
  if (!is_path_safe(game_name))
    return make_error("refused to install: the game name \"" + std::string(game_name) +
                      "\" cannot be used as a folder name");

  const fs::path download_folder = folders.temp / "VHLauncher";
  std::error_code error;
  fs::create_directories(download_folder, error);
  if (error) return make_error(error.message());

  const Kind kind = kind_of(download_url);
  const fs::path game_folder = game_library_folder(game_name, folders);
  const fs::path target = kind == Kind::Archive
                              ? game_folder / "game.zip"
                              : download_folder / utf8_path("setup_" + folder_name_of(game_name) + ".exe");

  TargetWriter writer(kind, game_folder, target, events);
  Result<void> downloaded = net::https_get(download_url, writer);
  Result<void> closed = writer.close();
  if (!downloaded) return downloaded;
  if (!closed) return closed;

  return kind == Kind::Archive ? unpack_archive(target, game_folder, events) : run_installer(target, events);
}

}  // namespace vh::games
