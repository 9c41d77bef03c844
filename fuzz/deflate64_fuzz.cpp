// Fuzz target: our Deflate/Deflate64 decoder. The first byte picks the format and how the input is cut into chunks.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "archive/codec.hpp"

namespace {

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
    total_ += bytes.size();
    if (total_ > (8u << 20)) return vh::make_error("enough");
    return vh::success();
  }

 private:
  std::uint64_t total_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const bool deflate64 = (data[0] & 1) != 0;
  const std::size_t piece = (data[0] >> 1) == 0 ? size : (data[0] >> 1);
  Input input(data + 1, size - 1, piece);
  Output output;
  (void)vh::archive::inflate(deflate64, input, output);
  return 0;
}
