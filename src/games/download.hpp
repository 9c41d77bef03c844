// Downloading one file to disk with progress events, retries after dropped connections, and resuming.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "games/disk_space.hpp"
#include "games/install_registry.hpp"
#include "util/event_sink.hpp"
#include "util/result.hpp"

namespace vh::games {

/** Follows the bytes as they reach the file, on the download's thread (for unpacking while downloading). */
class DownloadWatcher {
 public:
  virtual ~DownloadWatcher() = default;
  /** A response's body begins: the file keeps its first `offset` bytes of the file `total` long named by `validator`. */
  virtual void body_begins(std::uint64_t offset, std::uint64_t total, const std::string& validator) = 0;
  /** The file's first `on_disk` bytes are written and can be read. */
  virtual void written(std::uint64_t on_disk) = 0;
};

struct DownloadSettings {
  /** The pause before each new try after a dropped connection; as many tries again as there are pauses. */
  std::vector<std::chrono::milliseconds> retry_delays;
  /** No byte for this long counts as a dropped connection. */
  std::chrono::seconds stall_timeout{30};
  FreeSpaceProbe free_space;
  /** Checked while connecting, while bytes flow and during the pauses. */
  const CancelSignal* cancel = nullptr;
  /** A second reason to stop, the same way (the unpacking of a streamed archive failed). */
  const CancelSignal* abort = nullptr;
  DownloadWatcher* watcher = nullptr;
};

enum class DownloadEnd { kDone, kCancelled, kNoSpace, kFailed };

struct DownloadOutcome {
  DownloadEnd end = DownloadEnd::kDone;
  Error error;
};

/**
 * The record kept beside a partial download (same name plus ".resume"): the address, the server's validator
 * and the whole length, so that a later try, in this install or the next one, can ask for the rest only.
 */
std::filesystem::path resume_record_path(const std::filesystem::path& target);

/**
 * GETs `url` into `target` (its folder is made once the answer's head is in), sending `download-progress`
 * after every chunk written. A dropped connection is tried again after each pause of the settings, asking
 * only for the missing part when the server supports ranges and still has the same file (If-Range), and
 * sending `download-retry` before each pause. On failure the partial file and its resume record stay; when
 * cancelled or refused for lack of space they are left for the caller to remove.
 */
DownloadOutcome download_to_file(std::string_view url, const std::filesystem::path& target, EventSink& events,
                                 const DownloadSettings& settings);

}  // namespace vh::games
