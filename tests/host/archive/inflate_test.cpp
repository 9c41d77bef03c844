// Our Deflate decoder (the Deflate64 one in Deflate mode) against zlib's encoder, with input cut at odd places;
// whole-entry Deflate decoding against the streaming decoder; the CRC-32.
#include <gtest/gtest.h>

#include <functional>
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

// Like the reader's entry output: counts, refuses more than the declared size, and may fail on a chosen write.
class EntryLikeOutput final : public CodecOutput {
 public:
  explicit EntryLikeOutput(std::uint64_t declared, std::size_t fail_at_write = SIZE_MAX)
      : declared_(declared), fail_at_write_(fail_at_write) {}
  Result<void> write(std::span<const std::uint8_t> bytes) override {
    if (writes++ == fail_at_write_) return make_error("stopped by the sink");
    if (bytes.size() > declared_ - std::min<std::uint64_t>(text.size(), declared_)) {
      return make_error("more than declared");
    }
    largest_write = std::max(largest_write, bytes.size());
    text.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (on_write) on_write();
    return success();
  }
  std::string text;
  std::size_t writes = 0;
  std::size_t largest_write = 0;
  std::function<void()> on_write;

 private:
  std::uint64_t declared_;
  std::size_t fail_at_write_;
};

// Hands out a string in pieces, optionally failing at one piece, and says how far it has been read.
class CountingInput final : public CodecInput {
 public:
  CountingInput(const std::string& data, std::size_t piece, std::size_t fail_at_piece = SIZE_MAX)
      : data_(data), piece_(piece), fail_at_piece_(fail_at_piece) {}
  Result<std::span<const std::uint8_t>> next() override {
    if (pieces_++ == fail_at_piece_) return make_error("read failed");
    const std::size_t size = std::min(piece_, data_.size() - at_);
    if (size == 0) ended = true;
    std::span<const std::uint8_t> chunk(reinterpret_cast<const std::uint8_t*>(data_.data()) + at_, size);
    at_ += size;
    return chunk;
  }
  bool ended = false;  // the empty chunk that ends the data was handed out

 private:
  const std::string& data_;
  std::size_t piece_;
  std::size_t fail_at_piece_;
  std::size_t at_ = 0;
  std::size_t pieces_ = 0;
};

struct Outcome {
  bool ok = false;
  std::string message;
  std::string bytes;  // what reached the output, also before a failure
};

// Decodes through the whole-entry path (the default limit) or the streaming one (limit 0). The reader's chunk
// size for the input, so that both paths see the same chunks and write the same pieces.
Outcome run_deflate(const std::string& packed, std::uint64_t declared, bool whole, std::size_t fail_at_piece = SIZE_MAX,
                    std::size_t fail_at_write = SIZE_MAX) {
  CountingInput input(packed, kChunkSize, fail_at_piece);
  EntryLikeOutput output(declared, fail_at_write);
  auto result = decode_deflate(declared, input, output, whole ? kWholeEntryLimit : 0);
  return {static_cast<bool>(result), result ? std::string() : result.message(), output.text};
}

TEST(WholeEntryDeflate, GivesTheStreamingPathsBytesAndWritesInChunks) {
  std::vector<std::pair<std::string, std::string>> cases = {
      {"empty", ""}, {"one byte", "x"}, {"one chunk", std::string(kChunkSize, 'c')},
      {"one chunk and a byte", std::string(kChunkSize + 1, 'd')}};
  for (int kind = 0; kind < 4; ++kind) cases.emplace_back("sample " + std::to_string(kind), sample(kind));
  for (const auto& [name, data] : cases) {
    for (const auto& [level, strategy] : {std::pair{0, Z_DEFAULT_STRATEGY}, std::pair{6, Z_DEFAULT_STRATEGY},
                                         std::pair{6, Z_FIXED}}) {
      const std::string packed = zlib_raw_deflate(data, level, strategy);
      for (const bool whole : {true, false}) {
        CountingInput input(packed, 4096);
        EntryLikeOutput output(data.size());
        auto result = decode_deflate(data.size(), input, output, whole ? kWholeEntryLimit : 0);
        ASSERT_TRUE(result) << name << " level " << level << ": " << result.message();
        EXPECT_TRUE(output.text == data) << name << " level " << level << (whole ? " whole" : " streamed");
        // The install's stop request is polled between writes: a whole entry is not written in one piece.
        if (whole) {
          EXPECT_LE(output.largest_write, kChunkSize) << name;
        }
      }
    }
  }
}

TEST(WholeEntryDeflate, DamagedOrMisdeclaredDataFailsExactlyAsWhenStreamed) {
  std::mt19937 random(7);
  std::string data;
  for (int i = 0; i < 1'500'000; ++i) data += static_cast<char>('a' + random() % 16);  // packs to about half
  const std::string packed = zlib_raw_deflate(data, 6, Z_DEFAULT_STRATEGY);
  ASSERT_GT(packed.size(), 2 * kChunkSize) << "the input must span several chunks";

  std::string bad_block_type = packed;
  bad_block_type[0] = static_cast<char>(bad_block_type[0] | 0x06);  // block type 3
  std::string flipped = packed;  // damage well inside the first block's Huffman-coded data
  for (std::size_t at : {std::size_t{200}, packed.size() / 3, packed.size() / 2}) flipped[at] ^= 0x5a;
  BitWriter far;  // a match reaching back before the start of the output
  far.bits(1, 1);
  far.bits(1, 2);
  far.symbol('a');
  far.symbol(257);  // length 3
  far.code(4, 5);   // distance 5 + 1 extra bit
  far.bits(0, 1);
  far.symbol(256);
  const std::string too_far = far.done();

  struct Case {
    const char* name;
    std::string packed;
    std::uint64_t declared;
    std::size_t fail_at_piece = SIZE_MAX;
    std::size_t fail_at_write = SIZE_MAX;
    bool decodes = false;  // the data itself is sound: the reader finds the size that differs afterwards
  };
  const Case cases[] = {
      {"invalid block type", bad_block_type, data.size()},
      {"flipped bytes", flipped, data.size()},
      {"distance too far back", too_far, 4},
      {"cut short", packed.substr(0, packed.size() / 2), data.size()},
      {"cut short in the first chunk", packed.substr(0, 1000), data.size()},
      {"declared one byte smaller", packed, data.size() - 1},
      {"declared half the size", packed, data.size() / 2},
      {"declared one byte larger", packed, data.size() + 1, SIZE_MAX, SIZE_MAX, true},
      {"declared twice the size", packed, data.size() * 2, SIZE_MAX, SIZE_MAX, true},
      {"declared empty", packed, 0},
      {"input fails in its second chunk", packed, data.size(), 1},
      {"sink fails on its second write", packed, data.size(), SIZE_MAX, 1},
      {"valid, for reference", packed, data.size(), SIZE_MAX, SIZE_MAX, true},
  };
  for (const auto& c : cases) {
    const Outcome whole = run_deflate(c.packed, c.declared, true, c.fail_at_piece, c.fail_at_write);
    const Outcome streamed = run_deflate(c.packed, c.declared, false, c.fail_at_piece, c.fail_at_write);
    EXPECT_EQ(whole.ok, streamed.ok) << c.name;
    EXPECT_EQ(whole.message, streamed.message) << c.name;
    if (c.fail_at_write == SIZE_MAX) {
      EXPECT_TRUE(whole.bytes == streamed.bytes) << c.name << ": different bytes reached the output";
    } else {
      // Where the sink fails depends on the decoder's piece sizes (ours on Windows writes larger ones than zlib);
      // the whole-entry path writes whole chunks.
      EXPECT_TRUE(whole.bytes == data.substr(0, c.fail_at_write * kChunkSize)) << c.name;
    }
    // A case that does not fail where it should shows nothing about failures.
    EXPECT_EQ(whole.ok, c.decodes) << c.name << ": " << whole.message;
    if (c.decodes) {
      EXPECT_TRUE(whole.bytes == data) << c.name;
    }
  }
}

// Whole-entry decoding reads all packed bytes before the first write; streaming writes while it reads.
TEST(WholeEntryDeflate, EntriesUpToTheLimitAreDecodedWholeAndLargerOnesStream) {
  for (const std::uint64_t size : {kWholeEntryLimit, kWholeEntryLimit + 1}) {
    std::string data(size, '\0');
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>("game data "[i % 10] + (i >> 20));
    const std::string packed = zlib_raw_deflate(data, 1, Z_DEFAULT_STRATEGY);
    CountingInput input(packed, 4096);
    EntryLikeOutput output(size);
    std::optional<bool> ended_at_first_write;
    output.on_write = [&] {
      if (!ended_at_first_write) ended_at_first_write = input.ended;
    };
    auto result = decode(8, size, input, output);
    ASSERT_TRUE(result) << result.message();
    EXPECT_TRUE(output.text == data) << size;
    ASSERT_TRUE(ended_at_first_write.has_value());
    EXPECT_EQ(*ended_at_first_write, size <= kWholeEntryLimit) << "declared size " << size;
  }
}

TEST(Crc32, MatchesZlibAndChainsFromZero) {
  const std::string data = sample(3);
  const auto bytes = [&](std::size_t from, std::size_t count) {
    return std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(data.data()) + from, count);
  };
  EXPECT_EQ(crc32_update(0, {}), 0u);
  const std::string check = "123456789";  // the CRC-32 check value of this text is 0xcbf43926
  EXPECT_EQ(crc32_update(0, {reinterpret_cast<const std::uint8_t*>(check.data()), check.size()}), 0xcbf43926u);
  const auto whole = static_cast<std::uint32_t>(crc32_z(0, bytes(0, 0).data(), data.size()));
  for (const std::size_t cut : {std::size_t{0}, std::size_t{1}, std::size_t{7}, std::size_t{4096}, data.size() / 2 + 3, data.size()}) {
    const std::uint32_t chained = crc32_update(crc32_update(0, bytes(0, cut)), bytes(cut, data.size() - cut));
    EXPECT_EQ(chained, whole) << "cut at " << cut;
  }
}

#endif

}  // namespace
}  // namespace vh::archive
