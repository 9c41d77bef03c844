// Reading ZIP archives: the central directory as the index of entries, and each entry's unpacked content as a stream.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "util/result.hpp"

namespace vh::archive {

/** One entry as the central directory describes it (ZIP64 sizes and offsets already applied). */
struct ZipEntry {
  std::string name;  // the raw name bytes, NUL bytes included
  std::uint16_t version_made_by = 0;
  std::uint16_t flags = 0;
  std::uint16_t method = 0;
  std::uint32_t crc32 = 0;
  std::uint64_t compressed_size = 0;
  std::uint64_t uncompressed_size = 0;
  std::uint64_t local_header_offset = 0;
  std::uint32_t external_attributes = 0;

  /** The name ends with a separator: a folder. */
  bool is_folder() const;
  bool is_encrypted() const { return (flags & 1) != 0 || method == 99; }
  /** The name is flagged as UTF-8 (general-purpose bit 11). */
  bool utf8_name() const { return (flags & 0x800) != 0; }
  /** The Unix mode bits, when the archive was made on Unix and stored some. */
  std::optional<std::uint32_t> unix_mode() const;
};

/** Where the reader reads the archive from: a file, or memory (tests, fuzzing). */
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  virtual std::uint64_t size() const = 0;
  /** Reads exactly `bytes.size()` bytes at `offset`. Several threads may read at once. */
  virtual Result<void> read_at(std::uint64_t offset, std::span<std::uint8_t> bytes) = 0;
};

/** Receives an entry's unpacked content, chunk by chunk. A failure stops the reading with that error. */
using ChunkSink = std::function<Result<void>(std::span<const std::uint8_t>)>;

class ZipReader {
 public:
  /** Opens the archive file and reads its central directory. */
  static Result<ZipReader> open(const std::filesystem::path& path);
  /** Reads an archive held in memory; the bytes must outlive the reader. */
  static Result<ZipReader> open_memory(std::span<const std::uint8_t> bytes);
  static Result<ZipReader> open_source(std::unique_ptr<ByteSource> source, std::string label);

  ZipReader(ZipReader&&) noexcept;
  ZipReader& operator=(ZipReader&&) noexcept;
  ~ZipReader();

  /** The entries in central-directory order. */
  const std::vector<ZipEntry>& entries() const { return entries_; }
  std::size_t size() const { return entries_.size(); }
  const ZipEntry& entry(std::size_t index) const { return entries_.at(index); }
  /** Bytes in front of the archive proper (a self-extracting program): add it to an entry's offset in the file. */
  std::uint64_t bias() const { return bias_; }
  /** Where the central directory begins in the file (bias included): the end of the last entry's bytes. */
  std::uint64_t directory_start() const { return directory_start_; }

  /** Whether entry `index` can be unpacked at all (not encrypted, method known to this build). */
  Result<void> check_readable(std::size_t index) const;

  /**
   * Streams the unpacked content of entry `index` into `sink` with bounded buffers, and checks it against the
   * central directory: codec errors, a size that differs and a CRC-32 that differs all fail with a text naming the
   * entry. The sink may have received data before such a failure. Several entries may be read at once, from
   * different threads.
   */
  Result<void> read(std::size_t index, const ChunkSink& sink) const;

 private:
  ZipReader(std::unique_ptr<ByteSource> source, std::string label);
  Result<void> load();

  std::unique_ptr<ByteSource> source_;
  std::string label_;  // the archive's name in error texts
  std::vector<ZipEntry> entries_;
  std::uint64_t bias_ = 0;  // bytes in front of the archive proper (self-extracting programs)
  std::uint64_t directory_start_ = 0;
};

/** The entry's name as a readable text for messages (UTF-8; other bytes read as code page 437). */
std::string display_name(const ZipEntry& entry);

}  // namespace vh::archive
