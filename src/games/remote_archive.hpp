// An archive on the server read without downloading it: its end and central directory by range requests, its
// entries from the spans an update fetched into a local file.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "archive/zip_reader.hpp"
#include "games/update_plan.hpp"
#include "util/result.hpp"

namespace vh::games {

/**
 * The archive as a byte source: bytes fetched into memory (its end, its directory), spans fetched into a local
 * file, and, until `stop_fetching`, any other bytes asked for by a range request naming the same file.
 */
class RemoteArchive final : public archive::ByteSource {
 public:
  RemoteArchive(std::string url, std::uint64_t total, std::string validator, std::uint64_t tail_start,
                std::string tail, std::function<bool()> stop, std::chrono::seconds stall_timeout);

  std::uint64_t size() const override { return total_; }
  Result<void> read_at(std::uint64_t offset, std::span<std::uint8_t> bytes) override;

  /** From now on, bytes are read from `file`, where `spans` lie one after the other; nothing else is fetched. */
  void use_fetched(std::filesystem::path file, std::vector<ByteSpan> spans);

 private:
  struct Piece {
    std::uint64_t start;
    std::string bytes;
  };
  Result<void> fetch(std::uint64_t offset, std::uint64_t length);  // with the lock held

  const std::string url_;
  const std::uint64_t total_;
  const std::string validator_;
  const std::function<bool()> stop_;
  const std::chrono::seconds stall_timeout_;
  std::mutex mutex_;
  std::vector<Piece> pieces_;
  bool fetching_ = true;
  std::filesystem::path file_;
  std::vector<ByteSpan> spans_;
};

/** What the server said when asked for an archive's end. */
struct RemoteIndex {
  enum class Answer {
    kUnchanged,  // 304: the file named by the validator sent along is still the one served
    kIndex,      // the end came: `reader` holds the archive's index
    kWhole,      // the server does not send parts (a 200 with the whole file): only its length and name are known
  };
  Answer answer = Answer::kWhole;
  std::uint64_t total = 0;
  std::string validator;  // strong ETag or date; empty for neither
  RemoteArchive* source = nullptr;  // owned by `reader`
  std::optional<archive::ZipReader> reader;
};

/** How the end is asked for. */
struct RemoteIndexRequest {
  /** Sent as If-None-Match (an ETag) or If-Modified-Since (a date): the same file answers 304. Empty: not asked. */
  std::string unless_validator;
  std::function<bool()> stop;
  std::chrono::seconds stall_timeout{30};
};

/**
 * Asks for the last bytes of `url` (and the rest of its central directory when it is longer) and reads its index.
 * Fails with a French text for an error status, a damaged archive or a cut connection.
 */
Result<RemoteIndex> read_remote_index(std::string_view url, const RemoteIndexRequest& request);

/** Learns the file's name (validator) and length from its answer's head alone, under the same condition. */
Result<RemoteIndex> read_remote_head(std::string_view url, const RemoteIndexRequest& request);

}  // namespace vh::games
