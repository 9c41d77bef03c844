// Unpacking an archive while it downloads: its index comes first by a range request, its entries as they arrive.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "archive/zip_reader.hpp"
#include "games/download.hpp"
#include "games/cancel_signal.hpp"

namespace vh::games {

/** The end of an archive, fetched by a range request: its index (central directory) is in there. */
struct ArchiveEnd {
  std::uint64_t total = 0;
  std::string validator;
  std::uint64_t start = 0;  // offset of tail's first byte
  std::vector<std::uint8_t> tail;
};

/** How much of an archive's end is asked for: `tail_size`, but at least the 64 KiB and 22 bytes where the end record may lie. */
std::uint64_t archive_end_size(std::uint64_t tail_size);

/**
 * Whether a file `total` bytes long, named by `validator` (a strong ETag or a date; empty for none), is worth
 * unpacking while it arrives, its end of `end_size` bytes fetched first: only a named file (so that its end and
 * its body are known to be the same file) more than twice that long.
 */
bool worth_streaming(std::uint64_t total, const std::string& validator, std::uint64_t end_size);

/**
 * Asks for the last `archive_end_size(tail_size)` bytes of `url`. Answers nothing (the caller then downloads and
 * unpacks one after the other) unless the server sends exactly that range of a file `worth_streaming`. `stop`
 * ends the request early, with nothing.
 */
std::optional<ArchiveEnd> fetch_archive_end(std::string_view url, std::uint64_t tail_size,
                                            const std::function<bool()>& stop, std::chrono::seconds stall_timeout);

/** The whole length and validator of the file a download's body belongs to. */
struct BodyHead {
  std::uint64_t total = 0;
  std::string validator;
};

/**
 * The archive as the unpacking reads it while the download writes it: the end from memory, every other byte
 * from the file once the download has written it (a read waits until then). The download starts at once; the
 * end, fetched beside it, comes later (`begin`). Reads fail once the download ended without those bytes, when
 * the install is cancelled, or when the download turned out to bring another file than the one whose index was
 * read.
 */
class ArrivingArchive final : public DownloadWatcher {
 public:
  ArrivingArchive(std::filesystem::path file, const CancelSignal& cancel);

  /**
   * Waits for the download's head: the file its body belongs to. Nothing when the download ends first or the
   * install is cancelled.
   */
  std::optional<BodyHead> wait_for_body() const;

  /**
   * The archive's end is here: entries may be read from now on. False, and nothing changes, when the download
   * is already over (the archive is then unpacked the ordinary way).
   */
  bool begin(ArchiveEnd end);
  /** Whether `begin` came in time: the unpacking runs beside the download. */
  bool streaming() const;

  /** A byte source over this archive for the ZIP reader; it must not outlive the archive. */
  std::unique_ptr<archive::ByteSource> source();

  void body_begins(std::uint64_t offset, std::uint64_t total, const std::string& validator) override;
  void written(std::uint64_t on_disk) override;
  /** The download is over: whatever is not on disk by now never comes. */
  void download_ended();
  bool download_over() const;
  /** The download brought another file than the index describes: what was unpacked is worthless. */
  bool replaced() const;
  /**
   * Closes the unpacking side's handle on the file, once that thread has ended: Windows refuses to delete a
   * file that is still open.
   */
  void close_file();

  /** Only after `begin`. */
  Result<void> read_at(std::uint64_t offset, std::span<std::uint8_t> bytes);
  std::uint64_t size() const { return end_->total; }

 private:
  bool other_file() const;  // with the lock held

  const std::filesystem::path file_;
  const CancelSignal& cancel_;
  mutable std::mutex mutex_;
  std::optional<ArchiveEnd> end_;  // set once, by `begin`
  std::optional<BodyHead> body_;
  mutable std::condition_variable changed_;
  static constexpr std::uint64_t kNobodyWaits = UINT64_MAX;
  std::uint64_t available_ = 0;
  std::uint64_t wanted_ = kNobodyWaits;  // the nearest end a waiting reader needs on disk
  bool ended_ = false;
  bool replaced_ = false;
  std::mutex reader_mutex_;
  std::ifstream reader_;  // the unpacking side's handle on the file
};

}  // namespace vh::games
