// Our Deflate decoder (the Deflate64 one in Deflate mode) against zlib's encoder, with input cut at odd places.
#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <tuple>

#include "archive/codec.hpp"

#if VH_WITH_CODEC_LIBS
#include <zlib.h>
#endif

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

// Writes a Deflate bit stream by hand, for the codes that differ in Deflate64 (no encoder at hand emits them).
class BitWriter {
 public:
  void bits(std::uint32_t value, int count) {  // extra bits and header fields: least significant bit first
    for (int i = 0; i < count; ++i) put((value >> i) & 1);
  }
  void code(std::uint32_t code, int length) {  // Huffman codes: most significant bit first
    for (int i = length - 1; i >= 0; --i) put((code >> i) & 1);
  }
  // Fixed Huffman codes of the literal/length alphabet.
  void symbol(int s) {
    if (s < 144) code(0x30 + s, 8);
    else if (s < 256) code(0x190 + s - 144, 9);
    else if (s < 280) code(s - 256, 7);
    else code(0xc0 + s - 280, 8);
  }
  std::string done() {
    if (used_ > 0) out_ += static_cast<char>(byte_);
    return out_;
  }

 private:
  void put(unsigned bit) {
    byte_ |= bit << used_;
    if (++used_ == 8) {
      out_ += static_cast<char>(byte_);
      byte_ = 0;
      used_ = 0;
    }
  }
  std::string out_;
  unsigned byte_ = 0;
  int used_ = 0;
};

// Decodes whole (the fast path) and in 5-byte pieces (the careful path near chunk ends); both must agree.
Result<std::string> run_inflate(bool deflate64, const std::string& packed) {
  std::optional<Result<std::string>> first;
  for (const std::size_t piece : {packed.size(), std::size_t{5}}) {
    PiecesInput input(packed, piece);
    StringOutput output;
    auto result = inflate(deflate64, input, output);
    Result<std::string> outcome = result ? Result<std::string>(output.text) : Result<std::string>(result.error());
    if (!first) {
      first = std::move(outcome);
    } else {
      EXPECT_EQ(first->ok(), outcome.ok());
      if (first->ok() && outcome.ok()) {
        EXPECT_TRUE(first->value() == outcome.value()) << "fast and careful paths differ";
      } else if (!first->ok() && !outcome.ok()) {
        EXPECT_EQ(first->message(), outcome.message());
      }
    }
  }
  return *first;
}

TEST(Inflate, Deflate64LengthCode285CarriesSixteenExtraBits) {
  BitWriter w;
  w.bits(1, 1);  // final block
  w.bits(1, 2);  // fixed Huffman codes
  w.symbol('a');
  w.symbol(285);
  w.bits(40000, 16);  // length 3 + 40000
  w.code(0, 5);       // distance 1
  // Literals behind the match keep it away from the input's end, where only the careful path runs.
  for (int i = 0; i < 64; ++i) w.symbol('z');
  w.symbol(256);
  const std::string packed = w.done();
  auto ours = run_inflate(true, packed);
  ASSERT_TRUE(ours) << ours.message();
  EXPECT_EQ(*ours, std::string(1 + 3 + 40000, 'a') + std::string(64, 'z'));
  // In Deflate the same symbol means length 258 with no extra bits: a different stream altogether.
  auto plain = run_inflate(false, packed);
  EXPECT_TRUE(!plain || *plain != *ours);
}

TEST(Inflate, Deflate64DistanceCodes30And31ReachBackBeyond32KiB) {
  for (const auto& [distance_code, extra, distance] : {std::tuple{30, 100u, 32769u + 100u}, std::tuple{31, 16383u, 49153u + 16383u}}) {
    BitWriter w;
    w.bits(1, 1);
    w.bits(1, 2);
    std::string expected;
    for (std::uint32_t i = 0; i < distance; ++i) {
      const int literal = static_cast<int>((i * 7 + i / 251) % 256);
      w.symbol(literal);
      expected += static_cast<char>(literal);
    }
    w.symbol(265);  // length 11 + 1 extra bit
    w.bits(1, 1);   // length 12
    w.code(static_cast<std::uint32_t>(distance_code), 5);
    w.bits(extra, 14);
    for (int i = 0; i < 64; ++i) w.symbol('z');
    w.symbol(256);
    expected += expected.substr(expected.size() - distance, 12) + std::string(64, 'z');
    const std::string packed = w.done();
    auto ours = run_inflate(true, packed);
    ASSERT_TRUE(ours) << ours.message();
    EXPECT_TRUE(*ours == expected) << "distance code " << distance_code;
    auto plain = run_inflate(false, packed);
    ASSERT_FALSE(plain);
    EXPECT_EQ(plain.message(), "invalid distance code");
  }
}

#if VH_WITH_CODEC_LIBS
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

#endif

}  // namespace
}  // namespace vh::archive
