// Our Deflate decoder (the Deflate64 one in Deflate mode) against zlib's encoder, with input cut at odd places.
#include <gtest/gtest.h>

#include <random>

#include "archive/codec.hpp"

#if VH_WITH_CODEC_LIBS
#include <zlib.h>

namespace vh::archive {
namespace {

class PiecesInput final : public CodecInput {
 public:
  PiecesInput(const std::string& data, std::size_t piece) : data_(data), piece_(piece) {}
  Result<std::span<const std::uint8_t>> next() override {
    const std::size_t size = std::min(piece_, data_.size() - at_);
    std::span<const std::uint8_t> chunk(reinterpret_cast<const std::uint8_t*>(data_.data()) + at_, size);
    at_ += size;
    return chunk;
  }

 private:
  const std::string& data_;
  std::size_t piece_;
  std::size_t at_ = 0;
};

class StringOutput final : public CodecOutput {
 public:
  Result<void> write(std::span<const std::uint8_t> bytes) override {
    text.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return success();
  }
  std::string text;
};

std::string zlib_raw_deflate(const std::string& data, int level, int strategy) {
  z_stream stream{};
  EXPECT_EQ(deflateInit2(&stream, level, Z_DEFLATED, -15, 8, strategy), Z_OK);
  std::string out(deflateBound(&stream, data.size()), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  stream.avail_in = static_cast<uInt>(data.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

std::string sample(int kind) {
  std::mt19937 random(kind);
  std::string data;
  switch (kind) {
    case 0:  // random: stored blocks
      for (int i = 0; i < 300000; ++i) data += static_cast<char>(random());
      break;
    case 1:  // text with long repeats
      for (int i = 0; i < 20000; ++i) data += "line " + std::to_string(random() % 500) + " of the game data\n";
      break;
    case 2:  // runs: distance 1 and the longest lengths
      data.assign(2'000'000, 'z');
      break;
    default:  // mixed, repeated far back (up to the 32 KiB window)
      for (int i = 0; i < 40; ++i) {
        std::string block;
        for (int k = 0; k < 20000; ++k) block += static_cast<char>('a' + random() % 4);
        data += block + block.substr(0, 12000);
      }
  }
  return data;
}

TEST(Inflate, OurDeflateDecoderMatchesZlibAcrossLevelsStrategiesAndChunkCuts) {
  for (int kind = 0; kind < 4; ++kind) {
    const std::string data = sample(kind);
    for (const auto& [level, strategy] : {std::pair{0, Z_DEFAULT_STRATEGY}, std::pair{1, Z_DEFAULT_STRATEGY},
                                         std::pair{9, Z_DEFAULT_STRATEGY}, std::pair{6, Z_FIXED},
                                         std::pair{6, Z_HUFFMAN_ONLY}, std::pair{6, Z_RLE}}) {
      const std::string packed = zlib_raw_deflate(data, level, strategy);
      for (const std::size_t piece : {std::size_t{1} << 20, std::size_t{7}}) {
        if (piece == 7 && kind != 1) continue;  // byte-level cuts once is enough; they are slow on big inputs
        PiecesInput input(packed, piece);
        StringOutput output;
        auto result = inflate(false, input, output);
        ASSERT_TRUE(result) << result.message() << " kind " << kind << " level " << level;
        EXPECT_TRUE(output.text == data) << "kind " << kind << " level " << level << " strategy " << strategy;
      }
    }
  }
}

TEST(Inflate, ReportsDataThatEndsEarly) {
  const std::string data = sample(1);
  const std::string packed = zlib_raw_deflate(data, 6, Z_DEFAULT_STRATEGY);
  const std::string cut = packed.substr(0, packed.size() / 2);
  PiecesInput input(cut, 4096);
  StringOutput output;
  auto result = inflate(true, input, output);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.message(), "compressed data ends early");
}

}  // namespace
}  // namespace vh::archive
#endif
