// Fuzz target: our Deflate/Deflate64 decoder. The first byte picks the format and how the input is cut into chunks.
// In Deflate mode zlib decodes the same bytes too: whenever both accept a stream, the outputs must be equal.
#include <zlib.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "archive/codec.hpp"

namespace {

constexpr std::size_t kOutputCap = 8u << 20;  // a tiny input can ask for gigabytes; stop early

class Input final : public vh::archive::CodecInput {
 public:
  Input(const std::uint8_t* data, std::size_t size, std::size_t piece) : data_(data), size_(size), piece_(piece) {}
  vh::Result<std::span<const std::uint8_t>> next() override {
    const std::size_t take = std::min(piece_, size_ - at_);
    std::span<const std::uint8_t> chunk(data_ + at_, take);
    at_ += take;
    return chunk;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t piece_;
  std::size_t at_ = 0;
};

class Output final : public vh::archive::CodecOutput {
 public:
  vh::Result<void> write(std::span<const std::uint8_t> bytes) override {
    if (bytes.size() > kOutputCap - bytes_.size()) return vh::make_error("enough");
    bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
    return vh::success();
  }
  std::vector<std::uint8_t> bytes_;
};

// zlib's verdict: the unpacked bytes when the stream ends properly within the cap.
bool zlib_inflate(const std::uint8_t* data, std::size_t size, std::vector<std::uint8_t>& out) {
  z_stream stream{};
  if (inflateInit2(&stream, -15) != Z_OK) return false;
  stream.next_in = const_cast<Bytef*>(data);
  stream.avail_in = static_cast<uInt>(size);
  std::vector<std::uint8_t> buffer(64 * 1024);
  int status;
  do {
    stream.next_out = buffer.data();
    stream.avail_out = static_cast<uInt>(buffer.size());
    status = inflate(&stream, Z_NO_FLUSH);
    out.insert(out.end(), buffer.data(), buffer.data() + (buffer.size() - stream.avail_out));
  } while (status == Z_OK && out.size() <= kOutputCap);
  inflateEnd(&stream);
  return status == Z_STREAM_END && out.size() <= kOutputCap;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const bool deflate64 = (data[0] & 1) != 0;
  const std::size_t piece = (data[0] >> 1) == 0 ? size : (data[0] >> 1);
  Input input(data + 1, size - 1, piece);
  Output output;
  const bool ours = static_cast<bool>(vh::archive::inflate(deflate64, input, output));
  if (!deflate64 && ours) {
    std::vector<std::uint8_t> theirs;
    if (zlib_inflate(data + 1, size - 1, theirs) && theirs != output.bytes_) std::abort();
  }
  return 0;
}
