// Downloading one file to disk with progress events, retries after dropped connections, and resuming.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <functional>

#include <nlohmann/json.hpp>

#include "games/cancel_signal.hpp"
#include "games/disk_space.hpp"
#include "games/resume_record.hpp"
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
  /** Where the file on disk may be continued from (nothing: the download starts at byte 0). */
  ResumePoint resume;
  /**
   * Called once a body begins, before its first byte is written, with the point a later try could continue
   * from (no validator: it could not); the caller keeps the record of it.
   */
  std::function<void(const ResumePoint& point)> body_begins;
  /** Fields every `download-progress` and `download-retry` payload carries beside its own (the game's title). */
  nlohmann::json event_fields = nlohmann::json::object();
};

enum class DownloadEnd { kDone, kCancelled, kNoSpace, kFailed };

struct DownloadOutcome {
  DownloadEnd end = DownloadEnd::kDone;
  Error error;
  /** A body reached the file: from here on a failure is one of the download, not of the request. */
  bool body_began = false;
  /** Once done: what names the file on the server (a strong ETag or a date; empty for neither) and its length. */
  std::string validator;
  std::uint64_t total = 0;
};

/**
 * The pause before try number `retries` (counted from 1) after a dropped connection or a busy answer: sends
 * `download-retry` (the settings' fields, attempt, attempts, delayMs), then waits the settings' delay for that try
 * in short steps. True when the cancel or abort signal came meanwhile.
 */
bool pause_before_retry(const DownloadSettings& settings, EventSink& events, std::size_t retries);

/**
 * GETs `url` into `target` (its folder is made once the answer's head is in), sending `download-progress`
 * after every chunk written. Only a 2xx answer's body is written (a 206 only when it is the part asked for); 408,
 * 429 and 5xx answers and dropped connections are tried again after each pause of the settings, asking only for
 * the missing part when the server supports ranges and still has the same file (If-Range), and sending
 * `download-retry` before each pause; any other status ends the download with a French text naming it. The file
 * and its record are never removed here: what stays is the caller's decision.
 */
DownloadOutcome download_to_file(std::string_view url, const std::filesystem::path& target, EventSink& events,
                                 const DownloadSettings& settings);

}  // namespace vh::games
