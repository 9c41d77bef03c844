// The seam between the ZIP container and the compression codecs: chunks of packed bytes in, unpacked bytes out.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "util/result.hpp"

namespace vh::archive {

/** The packed bytes of one entry, handed out in chunks; an empty chunk means the data has ended. */
class CodecInput {
 public:
  virtual ~CodecInput() = default;
  virtual Result<std::span<const std::uint8_t>> next() = 0;
};

/** Receives unpacked bytes in order. */
class CodecOutput {
 public:
  virtual ~CodecOutput() = default;
  virtual Result<void> write(std::span<const std::uint8_t> bytes) = 0;
};

/** The method's usual name ("Deflate", "PPMd", ...), or "unknown". */
std::string method_name(std::uint16_t method);

/** True when this build can unpack `method`. */
bool method_supported(std::uint16_t method);

/** Why this build cannot unpack `method`, naming the method. */
std::string unsupported_method_text(std::uint16_t method);

/**
 * Unpacks one entry's data. `unpacked_size` is the size the central directory declares; LZMA data without an
 * end marker stops there. Errors are codec descriptions without the entry's name.
 */
Result<void> decode(std::uint16_t method, std::uint64_t unpacked_size, CodecInput& input, CodecOutput& output);

/**
 * Deflate (method 8). An entry declared at most `whole_entry_limit` bytes is gathered and decoded in one call
 * into a buffer of exactly that size, then written in `kChunkSize` pieces; any failure there decodes the same
 * bytes again with the streaming decoder, whose texts and results stand. Larger entries, and builds without
 * the codec libraries, stream. The limit is a parameter for tests; `decode` passes `kWholeEntryLimit`.
 */
Result<void> decode_deflate(std::uint64_t unpacked_size, CodecInput& input, CodecOutput& output,
                            std::uint64_t whole_entry_limit);

/** Our own Deflate/Deflate64 decoder (Deflate64: 64 KiB window, longer lengths, two more distance codes). */
Result<void> inflate(bool deflate64, CodecInput& input, CodecOutput& output);

/** Copies stored (method 0) data through. */
Result<void> copy_stored(CodecInput& input, CodecOutput& output);

/** CRC-32 as used by ZIP (zlib's when the codec libraries are built in). */
std::uint32_t crc32_update(std::uint32_t crc, std::span<const std::uint8_t> bytes);

/** Size of the chunks the codecs read and write. Large, so per-call costs vanish next to the work. */
inline constexpr std::size_t kChunkSize = 256 * 1024;

/**
 * The largest Deflate entry decoded in one call. Decoding a whole entry is faster than streaming it, but holds
 * its packed and unpacked bytes at once (about twice this much) and writes nothing until it is done, so a stop
 * request waits for the whole decode (tens of milliseconds at this size). Most game files are far smaller.
 */
inline constexpr std::uint64_t kWholeEntryLimit = 16 * 1024 * 1024;

}  // namespace vh::archive
