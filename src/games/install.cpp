// Downloading a game's archive or installer with progress events, then unpacking or running it.
#include "games/install.hpp"

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <unordered_set>

#include <nlohmann/json.hpp>

#include "archive/zip_extract.hpp"
#include "archive/zip_reader.hpp"
#include "games/arriving_archive.hpp"
#include "games/discovery.hpp"
#include "games/download.hpp"
#include "games/text.hpp"
#include "games/work_marks.hpp"
#include "net/https_get.hpp"
#include "platform/files.hpp"
#include "platform/process.hpp"
#include "platform/thread.hpp"

namespace vh::games {

namespace {

namespace fs = std::filesystem;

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
    if (lower_ascii(tail[i]) != suffix[i]) return Kind::Installer;
  }
  return Kind::Archive;
}

// Game names are UTF-8 text; a narrow string would be read in the local code page on some systems.
fs::path utf8_path(std::string_view text) {
  return fs::path(std::u8string(reinterpret_cast<const char8_t*>(text.data()), text.size()));
}

// Everything an install put on disk that was not there before, so that a cancel or a refusal takes it back.
class Written {
 public:
  // `game_folder` empty: an installer, whose download folder stays whatever happens.
  Written(fs::path library, fs::path game_folder) : library_(std::move(library)), game_folder_(std::move(game_folder)) {
    // The folders between the library and the game folder that this install will have to make.
    std::error_code error;
    for (fs::path folder = game_folder_; !folder.empty() && folder != library_ && folder.has_relative_path();
         folder = folder.parent_path()) {
      if (fs::exists(folder, error)) break;
      missing_.push_back(folder);
      if (folder == folder.parent_path()) break;
    }
  }

  std::vector<fs::path>& unpacked() { return unpacked_; }
  /** Every file and folder of the archive unpacked so far, made or replaced. */
  std::vector<fs::path>& of_archive() { return of_archive_; }

  /** Removes what was unpacked, newest first, so that folders are empty when their turn comes. */
  void remove_unpacked() {
    std::error_code ignored;
    for (auto it = unpacked_.rbegin(); it != unpacked_.rend(); ++it) fs::remove(*it, ignored);
    unpacked_.clear();
    of_archive_.clear();
  }

  /** Removes the download, its record, what was unpacked, and the folders made for this install. */
  void take_back(const fs::path& download) {
    std::error_code ignored;
    fs::remove(download, ignored);
    fs::remove(resume_record_path(download), ignored);
    remove_unpacked();
    if (game_folder_.empty()) return;
    // A game folder this install made holds nothing of anyone else; one that was there keeps what it held.
    if (!missing_.empty() && missing_.front() == game_folder_) fs::remove_all(game_folder_, ignored);
    else if (fs::is_empty(game_folder_, ignored)) fs::remove(game_folder_, ignored);
    for (const fs::path& folder : missing_) fs::remove(folder, ignored);  // only while empty
  }

 private:
  fs::path library_;
  fs::path game_folder_;
  std::vector<fs::path> missing_;  // innermost first
  std::vector<fs::path> unpacked_;
  std::vector<fs::path> of_archive_;
};

// Passes the download's progress on, and stops at the fault hook after every write.
class StepWatcher final : public DownloadWatcher {
 public:
  StepWatcher(DownloadWatcher* next, const InstallOptions& options) : next_(next), options_(options) {}
  void body_begins(std::uint64_t offset, std::uint64_t total, const std::string& validator) override {
    if (next_) next_->body_begins(offset, total, validator);
  }
  void written(std::uint64_t on_disk) override {
    if (next_) next_->written(on_disk);
    options_.fault_hook(InstallStep::kDownload, ++writes_);
  }

 private:
  DownloadWatcher* next_;
  const InstallOptions& options_;
  std::uint64_t writes_ = 0;
};

std::string path_key(const fs::path& path, const fs::path& folder) {
  std::string key = utf8_of(path.lexically_relative(folder).lexically_normal());
  for (char& c : key) {
    if (c == '\\') c = '/';
  }
  while (!key.empty() && key.back() == '/') key.pop_back();
#ifdef _WIN32
  key = fold_ascii(key);  // one file whatever the case of its name
#endif
  return key;
}

// Takes out of the game folder whatever the archive does not hold: what an interrupted install or uninstall left.
Result<void> keep_only_archive(const fs::path& game_folder, const std::vector<fs::path>& of_archive) {
  std::unordered_set<std::string> kept;
  for (const fs::path& path : of_archive) kept.insert(path_key(path, game_folder));
  std::vector<fs::path> extra;
  std::error_code error;
  for (auto it = fs::recursive_directory_iterator(game_folder, error); !error && it != fs::recursive_directory_iterator();
       it.increment(error)) {
    if (kept.count(path_key(it->path(), game_folder))) continue;
    extra.push_back(it->path());
    it.disable_recursion_pending();
  }
  if (error) return make_error("cannot list " + utf8_of(game_folder) + ": " + error.message());
  for (const fs::path& path : extra) {
    fs::remove_all(path, error);
    if (error) return make_error("cannot delete " + utf8_of(path) + ": " + error.message());
  }
  return success();
}

// The game's files and folders on the disk, not only in the system's cache.
Result<void> flush_game(const fs::path& game_folder) {
  std::error_code error;
  for (auto it = fs::recursive_directory_iterator(game_folder, error); !error && it != fs::recursive_directory_iterator();
       it.increment(error)) {
    const fs::file_status status = it->symlink_status(error);
    if (error) break;
    Result<void> flushed = success();
    if (fs::is_regular_file(status)) flushed = platform::flush_file(it->path());
    else if (fs::is_directory(status)) flushed = platform::flush_folder(it->path());
    if (!flushed) return flushed;
  }
  if (error) return make_error("cannot list " + utf8_of(game_folder) + ": " + error.message());
  if (Result<void> flushed = platform::flush_folder(game_folder); !flushed) return flushed;
  return platform::flush_folder(game_folder.parent_path());
}

// The unpacking's own checks: a stop request, the room it needs, and a record of what it creates.
archive::ExtractOptions extract_options(const fs::path& game_folder, const InstallOptions& options,
                                        const CancelSignal& cancel, Written& written, bool& no_space) {
  archive::ExtractOptions extract;
  extract.cancelled = [&cancel] { return cancel.cancelled(); };
  extract.created = &written.unpacked();
  extract.unpacked = &written.of_archive();
  if (options.fault_hook) extract.before_entry = [&options](std::size_t index) { options.fault_hook(InstallStep::kUnpack, index); };
  extract.before_writing = [&](const archive::ZipReader& reader) -> Result<void> {
    // File systems give whole blocks: small files cost more than their size.
    constexpr std::uint64_t kBlock = 4096;
    std::uint64_t needed = options.extract_margin;
    for (const archive::ZipEntry& entry : reader.entries())
      needed += (entry.uncompressed_size + kBlock - 1) / kBlock * kBlock;
    Result<void> room = require_free_space(options.free_space, game_folder, needed, "l'extraction");
    if (!room) no_space = true;
    return room;
  };
  return extract;
}

void delete_archive(const fs::path& archive, Result<void>& result) {
  std::error_code error;
  fs::remove(resume_record_path(archive), error);
  fs::remove(archive, error);
  if (error) result = make_error(error.message());
}

// Unpacks the archive, whole on disk. A cancel or a full disk takes back the whole install; any other failure
// only what was unpacked: a damaged archive must not leave half a game that the installation check would take
// for a whole one, and the archive itself stays, as after any failed install.
Result<void> unpack_whole_archive(const fs::path& archive, const fs::path& game_folder, const InstallOptions& options,
                                  const CancelSignal& cancel, Written& written) {
  bool no_space = false;
  const archive::ExtractOptions extract = extract_options(game_folder, options, cancel, written, no_space);
  Result<void> extracted = archive::extract_zip(archive, game_folder, extract);
  if (cancel.cancelled()) {
    written.take_back(archive);
    return make_error(std::string(kInstallCancelled));
  }
  if (no_space) {
    written.take_back(archive);
    return extracted;
  }
  if (!extracted) written.remove_unpacked();
  return extracted;
}

// The ordinary way: the archive is whole on disk before anything is unpacked; it is deleted once unpacked.
Result<void> unpack_archive(const fs::path& archive, const fs::path& game_folder, EventSink& events,
                            const InstallOptions& options, const CancelSignal& cancel, Written& written) {
  events.emit("install-status", "Extracting...");
  Result<void> result = unpack_whole_archive(archive, game_folder, options, cancel, written);
  if (result) delete_archive(archive, result);
  return result;
}

// What the end of a download means for the install before anything is unpacked: nothing when it is whole.
std::optional<Error> download_failure(const DownloadOutcome& downloaded, const fs::path& target, Written& written) {
  switch (downloaded.end) {
    case DownloadEnd::kDone: return std::nullopt;
    case DownloadEnd::kCancelled:
      written.take_back(target);
      return make_error(std::string(kInstallCancelled));
    case DownloadEnd::kNoSpace: written.take_back(target); return downloaded.error;
    case DownloadEnd::kFailed: break;
  }
  return downloaded.error;
}

// Downloads the archive and, once the download's head shows a named file large enough, asks beside it for the
// archive's end; once that is in, each entry is unpacked as its bytes are on disk. The result, the events and
// what stays on disk are those of downloading first and unpacking after, which is also what happens when the
// end is not asked for, does not come (no ranges) or comes too late; an archive that changes under way is
// unpacked again the ordinary way once it is whole.
Result<void> stream_archive(std::string_view url, const fs::path& archive, const fs::path& game_folder,
                            EventSink& events, const InstallOptions& options, DownloadSettings settings,
                            const CancelSignal& cancel, Written& written) {
  ArrivingArchive arriving(archive, cancel);
  CancelSignal unpacking_failed;
  bool no_space = false;
  Result<void> extracted = success();
  archive::ExtractOptions extract = extract_options(game_folder, options, cancel, written, no_space);
  // Inflating can keep the processors busy for the whole download: the window's frames come first.
  extract.worker_start = platform::lower_current_thread_priority;
  std::thread unpacker([&] {
    platform::lower_current_thread_priority();
    // The end is asked for once the download's head is in, not while both connections are being made: under
    // wine, installs that made both TLS handshakes at once failed now and then in its TLS provider. That head
    // also tells whether the end is worth asking for at all: not for a file without a validator, nor for a
    // small one.
    const std::optional<BodyHead> body = arriving.wait_for_body();
    if (!body || !worth_streaming(body->total, body->validator, archive_end_size(options.stream_tail))) return;
    // Once the download is over, the end is of no use: the archive is whole on disk.
    std::optional<ArchiveEnd> end = fetch_archive_end(
        url, options.stream_tail, [&] { return cancel.cancelled() || arriving.download_over(); }, options.stall_timeout);
    if (!end || !arriving.begin(std::move(*end))) return;
    extracted = archive::extract_zip(arriving.source(), archive, game_folder, extract);
    // A damaged entry or a full disk: the rest of the download is of no use.
    if (!extracted && !arriving.replaced()) unpacking_failed.cancel();
  });
  StepWatcher steps(&arriving, options);
  settings.watcher = options.fault_hook ? static_cast<DownloadWatcher*>(&steps) : &arriving;
  settings.abort = &unpacking_failed;
  const DownloadOutcome downloaded = download_to_file(url, archive, events, settings);
  arriving.download_ended();
  const bool streamed = arriving.streaming();  // final from here on
  if (streamed && (downloaded.end == DownloadEnd::kDone || unpacking_failed.cancelled()))
    events.emit("install-status", "Extracting...");
  unpacker.join();
  arriving.close_file();

  if (!streamed) {
    if (auto failed = download_failure(downloaded, archive, written)) return *failed;
    return unpack_archive(archive, game_folder, events, options, cancel, written);
  }
  if (cancel.cancelled()) {
    written.take_back(archive);
    return make_error(std::string(kInstallCancelled));
  }
  if (downloaded.end == DownloadEnd::kNoSpace) {
    written.take_back(archive);
    return downloaded.error;
  }
  if (no_space) {
    written.take_back(archive);
    return extracted;
  }
  if (downloaded.end == DownloadEnd::kFailed) {
    written.remove_unpacked();
    return downloaded.error;
  }
  if (!extracted) {
    written.remove_unpacked();
    if (!arriving.replaced() || downloaded.end != DownloadEnd::kDone) return extracted;
    // Another file came than the index described: unpack it now that it is whole, as without streaming.
    if (Result<void> unpacked = unpack_whole_archive(archive, game_folder, options, cancel, written); !unpacked)
      return unpacked;
  }
  Result<void> result = success();
  delete_archive(archive, result);
  return result;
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
  return download_and_install_game(game_name, download_url, folders, events, InstallOptions{});
}

Result<void> download_and_install_game(std::string_view game_name, std::string_view download_url,
                                       const platform::Folders& folders, EventSink& events,
                                       const InstallOptions& options) {
  if (!net::is_https_url(download_url))
    return make_error("refused to download: only https addresses are allowed");
  if (!is_path_safe(game_name))
    return make_error("refused to install: the game name \"" + std::string(game_name) +
                      "\" cannot be used as a folder name");

  const std::unique_ptr<InstallRegistry::Entry> running = options.registry->enter(game_name);
  const CancelSignal& cancel = running->signal();

  const Kind kind = kind_of(download_url);
  // The title is claimed before anything is written, and an archive's install is marked as under way: until the
  // mark goes, whatever the game folder holds counts as half a game. An installer writes the game elsewhere, by
  // its own rules; only the claim keeps a second launcher off the title meanwhile.
  auto claimed = TitleWork::begin(game_name, folders, Work::kInstall, kind == Kind::Archive);
  if (!claimed) return claimed.error();
  if (!*claimed) return make_error(title_busy_message(game_name, Work::kInstall));
  TitleWork& work = **claimed;

  const fs::path download_folder = folders.temp / "VHLauncher";
  std::error_code error;
  fs::create_directories(download_folder, error);
  if (error) {
    (void)work.abandon();
    return make_error(error.message());
  }

  const fs::path game_folder = game_library_folder(game_name, folders);
  const fs::path target = kind == Kind::Archive
                              ? game_folder / "game.zip"
                              : download_folder / utf8_path("setup_" + folder_name(game_name) + ".exe");
  Written written(folders.game_library, kind == Kind::Archive ? game_folder : fs::path());

  DownloadSettings settings;
  settings.retry_delays = options.retry_delays;
  settings.stall_timeout = options.stall_timeout;
  settings.free_space = options.free_space;
  settings.cancel = &cancel;
  StepWatcher steps(nullptr, options);
  if (options.fault_hook) settings.watcher = &steps;

  if (kind == Kind::Installer) {
    const DownloadOutcome downloaded = download_to_file(download_url, target, events, settings);
    if (auto failed = download_failure(downloaded, target, written)) return *failed;
    // Once the installer runs there is nothing a cancel could take back.
    running->stop_accepting_cancel();
    if (cancel.cancelled()) {
      written.take_back(target);
      return make_error(std::string(kInstallCancelled));
    }
    return run_installer(target, events);
  }

  Result<void> installed = success();
  if (options.stream_tail > 0) {
    installed = stream_archive(download_url, target, game_folder, events, options, settings, cancel, written);
  } else {
    const DownloadOutcome downloaded = download_to_file(download_url, target, events, settings);
    if (auto failed = download_failure(downloaded, target, written)) installed = *failed;
    else installed = unpack_archive(target, game_folder, events, options, cancel, written);
  }
  if (!installed) {
    // A failure seen here was cleaned up like any other; a half game found at the start is still half a game.
    (void)work.abandon();
    return installed;
  }
  // Taking over an interrupted install or uninstall: the folder must end as exactly the archive's content.
  if (work.found() != Work::kNone) {
    if (Result<void> kept = keep_only_archive(game_folder, written.of_archive()); !kept) return kept;
  }
  if (Result<void> flushed = flush_game(game_folder); !flushed) return flushed;
  if (options.fault_hook) options.fault_hook(InstallStep::kFinish, 0);
  return work.finish();
}

}  // namespace vh::games
