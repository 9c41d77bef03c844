// The full codec set: libdeflate (whole Deflate entries, CRC-32), zlib (streamed Deflate), libbz2, liblzma (LZMA,
// XZ), libzstd, and our Deflate64 decoder.
#include <bzlib.h>
#include <libdeflate.h>
#include <lzma.h>
#include <zlib.h>
#include <zstd.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <vector>

#include "archive/codec.hpp"

namespace vh::archive {
namespace {

// What one call of a library's step function sees; the step advances the pointers as the library does.
struct Pass {
  const std::uint8_t* in = nullptr;
  std::size_t in_len = 0;
  bool in_end = false;  // no input beyond `in`
  std::uint8_t* out = nullptr;
  std::size_t out_len = 0;
};

// Feeds input chunks to `step` and hands each filled output buffer on, until the step reports the end of the
// data. A step that makes no progress at the end of the input means the data was cut short.
template <class Step>
Result<void> pump(CodecInput& input, CodecOutput& output, std::span<const std::uint8_t> first, Step&& step) {
  std::vector<std::uint8_t> buffer(kChunkSize);
  Pass pass;
  pass.in = first.data();
  pass.in_len = first.size();
  for (;;) {
    if (pass.in_len == 0 && !pass.in_end) {
      auto chunk = input.next();
      if (!chunk) return chunk.error();
      if (chunk->empty()) {
        pass.in_end = true;
      } else {
        pass.in = chunk->data();
        pass.in_len = chunk->size();
      }
    }
    pass.out = buffer.data();
    pass.out_len = buffer.size();
    const std::size_t in_before = pass.in_len;
    Result<bool> done = step(pass);
    if (!done) return done.error();
    const std::size_t produced = buffer.size() - pass.out_len;
    if (produced > 0) {
      auto written = output.write({buffer.data(), produced});
      if (!written) return written;
    }
    if (*done) return success();
    if (produced == 0 && pass.in_len == in_before) {
      if (pass.in_end) return make_error("compressed data ends early");
      if (pass.in_len > 0) return make_error("compressed data is damaged (the decoder made no progress)");
    }
  }
}

#ifndef _WIN32
Result<void> inflate_zlib(CodecInput& input, CodecOutput& output) {
  z_stream stream{};
  if (inflateInit2(&stream, -15) != Z_OK) return make_error("cannot start the Deflate decoder");
  const std::unique_ptr<z_stream, int (*)(z_stream*)> guard(&stream, inflateEnd);
  return pump(input, output, {}, [&](Pass& pass) -> Result<bool> {
    stream.next_in = const_cast<Bytef*>(pass.in);
    stream.avail_in = static_cast<uInt>(pass.in_len);
    stream.next_out = pass.out;
    stream.avail_out = static_cast<uInt>(pass.out_len);
    const int status = ::inflate(&stream, Z_NO_FLUSH);
    pass.in = stream.next_in;
    pass.in_len = stream.avail_in;
    pass.out = stream.next_out;
    pass.out_len = stream.avail_out;
    if (status == Z_STREAM_END) return true;
    if (status == Z_OK || status == Z_BUF_ERROR) return false;
    return make_error(std::string("Deflate data error: ") + (stream.msg ? stream.msg : zError(status)));
  });
}
#endif

// The Deflate decoder that works chunk by chunk, and whose texts and results are the reference for Deflate data.
Result<void> inflate_streaming(CodecInput& input, CodecOutput& output) {
#ifdef _WIN32
  // The zlib that the Windows build can link lacks fixes for its inflater; downloaded archives are not ours,
  // so our own decoder, the one that already does Deflate64, takes Deflate there too.
  return inflate(false, input, output);
#else
  return inflate_zlib(input, output);
#endif
}

// Packed bytes already taken from an entry's input, handed out again in the reader's chunk size, then what the
// input still holds (or the error that stopped the taking, at the point where it happened).
class ReplayInput final : public CodecInput {
 public:
  ReplayInput(std::span<const std::uint8_t> taken, CodecInput& rest, std::optional<Error> stopped, bool ended)
      : taken_(taken), rest_(rest), stopped_(std::move(stopped)), ended_(ended) {}
  Result<std::span<const std::uint8_t>> next() override {
    if (!taken_.empty()) {
      const auto piece = taken_.first(std::min(taken_.size(), kChunkSize));
      taken_ = taken_.subspan(piece.size());
      return piece;
    }
    if (stopped_) return *stopped_;
    if (ended_) return std::span<const std::uint8_t>{};
    return rest_.next();
  }

 private:
  std::span<const std::uint8_t> taken_;
  CodecInput& rest_;
  std::optional<Error> stopped_;
  bool ended_;
};

// What whole-entry decoding works in, kept per thread. Fresh memory costs a page fault per page on first use,
// which with several threads unpacking on a busy machine costs as much as decoding into it. The unpacking
// threads live for one extraction, so the buffers go with them; a thread holds at most one entry's worth
// (about twice `kWholeEntryLimit`). Nothing decoded here calls back into Deflate decoding on the same thread.
struct WholeEntryBuffers {
  std::vector<std::uint8_t> packed;
  std::unique_ptr<std::uint8_t[]> unpacked;  // not zeroed: a successful decode writes every byte handed on
  std::size_t unpacked_capacity = 0;
  std::unique_ptr<libdeflate_decompressor, void (*)(libdeflate_decompressor*)> decompressor{
      nullptr, libdeflate_free_decompressor};
};

WholeEntryBuffers& whole_entry_buffers() {
  thread_local WholeEntryBuffers buffers;
  return buffers;
}

// Decodes the gathered stream into exactly `size` bytes of `buffers.unpacked`. False when libdeflate refuses it
// for any reason (damaged data, a size that differs, no memory): the caller then lets the streaming decoder say
// why.
bool inflate_whole(WholeEntryBuffers& buffers, std::size_t size) {
  if (!buffers.decompressor) buffers.decompressor.reset(libdeflate_alloc_decompressor());
  const std::size_t capacity = std::max<std::size_t>(size, 1);
  if (buffers.unpacked_capacity < capacity) {
    buffers.unpacked.reset(new (std::nothrow) std::uint8_t[capacity]);
    buffers.unpacked_capacity = buffers.unpacked ? capacity : 0;
  }
  if (!buffers.decompressor || !buffers.unpacked) return false;
  // No "actual size" out-parameter: libdeflate then refuses output shorter or longer than `size`.
  return libdeflate_deflate_decompress(buffers.decompressor.get(), buffers.packed.data(), buffers.packed.size(),
                                       buffers.unpacked.get(), size, nullptr) == LIBDEFLATE_SUCCESS;
}

}  // namespace

Result<void> decode_deflate(std::uint64_t unpacked_size, CodecInput& input, CodecOutput& output,
                            std::uint64_t whole_entry_limit) {
  if (unpacked_size > whole_entry_limit) return inflate_streaming(input, output);
  // Encoders never expand data by more than fixed Huffman codes do (9 bits for some bytes); packed bytes beyond
  // that are not an honest stream of this size, so they are not gathered and the streaming decoder copes.
  const std::uint64_t most_packed = unpacked_size + unpacked_size / 8 + 1024;
  WholeEntryBuffers& buffers = whole_entry_buffers();
  std::vector<std::uint8_t>& packed = buffers.packed;
  packed.clear();
  // Reserved, not touched: only the pages the packed bytes fill are ever mapped, and growing never copies.
  packed.reserve(static_cast<std::size_t>(most_packed) + kChunkSize);
  std::optional<Error> stopped;
  bool ended = false;
  while (!ended && !stopped && packed.size() <= most_packed) {
    auto chunk = input.next();
    if (!chunk) {
      stopped = chunk.error();
    } else if (chunk->empty()) {
      ended = true;
    } else {
      packed.insert(packed.end(), chunk->begin(), chunk->end());
    }
  }
  if (ended) {
    const auto size = static_cast<std::size_t>(unpacked_size);
    if (inflate_whole(buffers, size)) {
      // Chunk by chunk, as the streaming decoder writes: the install checks its stop request between writes.
      for (std::size_t at = 0; at < size; at += kChunkSize) {
        auto written = output.write({buffers.unpacked.get() + at, std::min(kChunkSize, size - at)});
        if (!written) return written;
      }
      return success();
    }
  }
  ReplayInput replay(packed, input, std::move(stopped), ended);
  return inflate_streaming(replay, output);
}

namespace {

Result<void> decode_bzip2(CodecInput& input, CodecOutput& output) {
  bz_stream stream{};
  if (BZ2_bzDecompressInit(&stream, 0, 0) != BZ_OK) return make_error("cannot start the bzip2 decoder");
  const std::unique_ptr<bz_stream, int (*)(bz_stream*)> guard(&stream, BZ2_bzDecompressEnd);
  return pump(input, output, {}, [&](Pass& pass) -> Result<bool> {
    stream.next_in = const_cast<char*>(reinterpret_cast<const char*>(pass.in));
    stream.avail_in = static_cast<unsigned>(pass.in_len);
    stream.next_out = reinterpret_cast<char*>(pass.out);
    stream.avail_out = static_cast<unsigned>(pass.out_len);
    const int status = BZ2_bzDecompress(&stream);
    pass.in = reinterpret_cast<const std::uint8_t*>(stream.next_in);
    pass.in_len = stream.avail_in;
    pass.out = reinterpret_cast<std::uint8_t*>(stream.next_out);
    pass.out_len = stream.avail_out;
    switch (status) {
      case BZ_STREAM_END: return true;
      case BZ_OK: return false;
      case BZ_DATA_ERROR_MAGIC: return make_error("bzip2 data error: not bzip2 data");
      case BZ_MEM_ERROR: return make_error("bzip2 decoder: out of memory");
      default: return make_error("bzip2 data error");
    }
  });
}

std::string lzma_text(const char* codec, lzma_ret status) {
  switch (status) {
    case LZMA_MEM_ERROR: return std::string(codec) + " decoder: out of memory";
    case LZMA_MEMLIMIT_ERROR: return std::string(codec) + " data needs more memory than allowed";
    case LZMA_FORMAT_ERROR: return std::string(codec) + " data error: unknown format";
    case LZMA_OPTIONS_ERROR: return std::string(codec) + " data error: unsupported options";
    default: return std::string(codec) + " data error";
  }
}

using LzmaGuard = std::unique_ptr<lzma_stream, void (*)(lzma_stream*)>;

// ZIP's LZMA: version (2 bytes), properties size (2 bytes, 5), the 5 properties bytes, then raw LZMA1 data that
// may or may not end with an end marker; the declared size says where it stops.
Result<void> decode_lzma(std::uint64_t unpacked_size, CodecInput& input, CodecOutput& output) {
  std::array<std::uint8_t, 9> header{};
  std::size_t have = 0;
  std::span<const std::uint8_t> rest;
  while (have < header.size()) {
    auto chunk = input.next();
    if (!chunk) return chunk.error();
    if (chunk->empty()) return make_error("LZMA header ends early");
    const std::size_t take = std::min(header.size() - have, chunk->size());
    std::memcpy(header.data() + have, chunk->data(), take);
    have += take;
    rest = chunk->subspan(take);
  }
  if (header[2] != 5 || header[3] != 0) return make_error("LZMA data error: unexpected properties size");
  lzma_filter filters[2] = {{LZMA_FILTER_LZMA1, nullptr}, {LZMA_VLI_UNKNOWN, nullptr}};
  if (lzma_properties_decode(&filters[0], nullptr, header.data() + 4, 5) != LZMA_OK) {
    return make_error("LZMA data error: invalid properties");
  }
  const std::unique_ptr<void, void (*)(void*)> options_guard(filters[0].options, std::free);
  // No match reaches further back than the data's own size, so a larger dictionary is wasted memory.
  auto* options = static_cast<lzma_options_lzma*>(filters[0].options);
  const std::uint64_t needed = std::min<std::uint64_t>(options->dict_size, unpacked_size);
  options->dict_size = static_cast<std::uint32_t>(std::max<std::uint64_t>(needed, LZMA_DICT_SIZE_MIN));
  if (unpacked_size == 0) return success();
  lzma_stream stream = LZMA_STREAM_INIT;
  const lzma_ret started = lzma_raw_decoder(&stream, filters);
  if (started != LZMA_OK) return make_error(lzma_text("LZMA", started));
  const LzmaGuard guard(&stream, lzma_end);
  std::uint64_t remaining = unpacked_size;
  return pump(input, output, rest, [&](Pass& pass) -> Result<bool> {
    stream.next_in = pass.in;
    stream.avail_in = pass.in_len;
    stream.next_out = pass.out;
    stream.avail_out = static_cast<std::size_t>(std::min<std::uint64_t>(pass.out_len, remaining));
    const lzma_ret status = lzma_code(&stream, LZMA_RUN);
    remaining -= static_cast<std::size_t>(stream.next_out - pass.out);
    pass.out_len -= static_cast<std::size_t>(stream.next_out - pass.out);
    pass.in = stream.next_in;
    pass.in_len = stream.avail_in;
    pass.out = stream.next_out;
    if (status == LZMA_STREAM_END || remaining == 0) return true;
    if (status == LZMA_OK || status == LZMA_BUF_ERROR) return false;
    return make_error(lzma_text("LZMA", status));
  });
}

// ZIP's XZ: whole .xz streams, possibly several one after the other.
Result<void> decode_xz(CodecInput& input, CodecOutput& output) {
  constexpr std::uint64_t kMemoryLimit = 1024ull * 1024 * 1024;
  lzma_stream stream = LZMA_STREAM_INIT;
  const lzma_ret started = lzma_stream_decoder(&stream, kMemoryLimit, LZMA_CONCATENATED);
  if (started != LZMA_OK) return make_error(lzma_text("XZ", started));
  const LzmaGuard guard(&stream, lzma_end);
  return pump(input, output, {}, [&](Pass& pass) -> Result<bool> {
    stream.next_in = pass.in;
    stream.avail_in = pass.in_len;
    stream.next_out = pass.out;
    stream.avail_out = pass.out_len;
    const lzma_ret status = lzma_code(&stream, pass.in_end ? LZMA_FINISH : LZMA_RUN);
    pass.in = stream.next_in;
    pass.in_len = stream.avail_in;
    pass.out = stream.next_out;
    pass.out_len = stream.avail_out;
    if (status == LZMA_STREAM_END) return true;
    if (status == LZMA_OK || status == LZMA_BUF_ERROR) return false;
    return make_error(lzma_text("XZ", status));
  });
}

// ZIP's Zstandard: one or more frames; the data must end where a frame ends.
Result<void> decode_zstd(CodecInput& input, CodecOutput& output) {
  const std::unique_ptr<ZSTD_DStream, std::size_t (*)(ZSTD_DStream*)> stream(ZSTD_createDStream(), ZSTD_freeDStream);
  if (!stream) return make_error("cannot start the Zstandard decoder");
  bool frame_complete = false;
  return pump(input, output, {}, [&](Pass& pass) -> Result<bool> {
    if (pass.in_len == 0 && pass.in_end && frame_complete) return true;
    ZSTD_inBuffer in{pass.in, pass.in_len, 0};
    ZSTD_outBuffer out{pass.out, pass.out_len, 0};
    const std::size_t status = ZSTD_decompressStream(stream.get(), &out, &in);
    if (ZSTD_isError(status)) return make_error(std::string("Zstandard data error: ") + ZSTD_getErrorName(status));
    pass.in += in.pos;
    pass.in_len -= in.pos;
    pass.out += out.pos;
    pass.out_len -= out.pos;
    frame_complete = status == 0;
    return frame_complete && pass.in_len == 0 && pass.in_end;
  });
}

}  // namespace

bool method_supported(std::uint16_t method) {
  switch (method) {
    case 0: case 8: case 9: case 12: case 14: case 93: case 95: return true;
    default: return false;
  }
}

Result<void> decode(std::uint16_t method, std::uint64_t unpacked_size, CodecInput& input, CodecOutput& output) {
  switch (method) {
    case 0: return copy_stored(input, output);
    case 8: return decode_deflate(unpacked_size, input, output, kWholeEntryLimit);
    case 9: return inflate(true, input, output);
    case 12: return decode_bzip2(input, output);
    case 14: return decode_lzma(unpacked_size, input, output);
    case 93: return decode_zstd(input, output);
    case 95: return decode_xz(input, output);
    default:
      return make_error(unsupported_method_text(method));
  }
}

std::uint32_t crc32_update(std::uint32_t crc, std::span<const std::uint8_t> bytes) {
  return libdeflate_crc32(crc, bytes.data(), bytes.size());
}

std::string unsupported_method_text(std::uint16_t method) {
  return "compression method " + std::to_string(method) + " (" + method_name(method) + ") is not supported";
}

}  // namespace vh::archive
