// Our streaming Deflate and Deflate64 decoder: no Debian library decodes Deflate64, and the two formats differ
// only in the window size, length code 285 and distance codes 30/31, so one decoder serves both.
#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <string>
#include <vector>

#include "archive/codec.hpp"

namespace vh::archive {
namespace {

static_assert(std::endian::native == std::endian::little, "the bit reader loads little-endian words");

constexpr int kMaxBits = 15;
constexpr int kFastBits = 10;
constexpr std::size_t kWindow64 = 64 * 1024;
constexpr std::size_t kMaxMatch64 = 3 + 65535;
// Unpacked bytes accumulate behind the window and are handed on in pieces of about this size.
constexpr std::size_t kOutputRoom = kChunkSize;
// Match copies move 8 bytes at a time and may write up to 7 bytes past the match.
constexpr std::size_t kSlack = 16;

struct Stop {
  std::string message;
};

// Canonical Huffman code: a table on the first kFastBits bits (bit-reversed, as Deflate sends codes), and the
// per-length counts for the rare longer codes.
struct Huffman {
  std::array<std::uint16_t, 1 << kFastBits> fast{};  // (symbol << 4) | length; 0 = longer code or unused
  std::array<std::uint16_t, kMaxBits + 1> count{};
  std::array<std::uint16_t, 288> symbol{};
};

unsigned reverse_bits(unsigned code, int length) {
  unsigned reversed = 0;
  for (int i = 0; i < length; ++i) {
    reversed = (reversed << 1) | (code & 1);
    code >>= 1;
  }
  return reversed;
}

// Incomplete codes are accepted (a single distance code is legal); over-subscribed ones are not.
bool build(Huffman& huffman, const std::uint8_t* lengths, int n) {
  huffman.count.fill(0);
  huffman.fast.fill(0);
  for (int i = 0; i < n; ++i) ++huffman.count[lengths[i]];
  huffman.count[0] = 0;
  int left = 1;
  for (int length = 1; length <= kMaxBits; ++length) {
    left = (left << 1) - huffman.count[length];
    if (left < 0) return false;
  }
  std::array<std::uint16_t, kMaxBits + 2> offsets{};
  std::array<unsigned, kMaxBits + 1> next_code{};
  unsigned code = 0;
  for (int length = 1; length <= kMaxBits; ++length) {
    offsets[length + 1] = static_cast<std::uint16_t>(offsets[length] + huffman.count[length]);
    code = (code + huffman.count[length - 1]) << 1;
    next_code[length] = code;
  }
  for (int symbol = 0; symbol < n; ++symbol) {
    const int length = lengths[symbol];
    if (length == 0) continue;
    huffman.symbol[offsets[length]++] = static_cast<std::uint16_t>(symbol);
    const unsigned assigned = next_code[length]++;
    if (length > kFastBits) continue;
    const auto entry = static_cast<std::uint16_t>((symbol << 4) | length);
    for (unsigned slot = reverse_bits(assigned, length); slot < (1u << kFastBits); slot += 1u << length) {
      huffman.fast[slot] = entry;
    }
  }
  return true;
}

constexpr std::array<std::uint16_t, 29> kLengthBase = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                                       31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr std::array<std::uint8_t, 29> kLengthExtra = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                                       2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr std::array<std::uint32_t, 32> kDistanceBase = {
    1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,    65,    97,    129,   193,
    257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577, 32769, 49153};
constexpr std::array<std::uint8_t, 32> kDistanceExtra = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,  6,
                                                         7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13, 14, 14};
constexpr std::array<std::uint8_t, 19> kCodeLengthOrder = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

struct FixedTables {
  Huffman literal;
  Huffman distance;
  FixedTables() {
    std::array<std::uint8_t, 288> lengths{};
    for (int i = 0; i < 144; ++i) lengths[i] = 8;
    for (int i = 144; i < 256; ++i) lengths[i] = 9;
    for (int i = 256; i < 280; ++i) lengths[i] = 7;
    for (int i = 280; i < 288; ++i) lengths[i] = 8;
    build(literal, lengths.data(), 288);
    std::array<std::uint8_t, 32> distances{};
    distances.fill(5);
    build(distance, distances.data(), 32);
  }
};

class Inflater {
 public:
  Inflater(bool deflate64, CodecInput& input, CodecOutput& output)
      : deflate64_(deflate64),
        input_(input),
        output_(output),
        buffer_(kWindow64 + kOutputRoom + kMaxMatch64 + kSlack),
        // A symbol is decoded only while a longest match still fits in front of the slack.
        room_end_(kWindow64 + kOutputRoom) {}

  void run() {
    bool last = false;
    while (!last) {
      last = bits(1) != 0;
      switch (bits(2)) {
        case 0: stored_block(); break;
        case 1: {
          static const FixedTables fixed;
          codes(fixed.literal, fixed.distance);
          break;
        }
        case 2:
          dynamic_tables();
          codes(literal_, distance_);
          break;
        default: throw Stop{"invalid block type"};
      }
    }
    emit();
  }

 private:
  // Bit reader. Bits above `count_` in `bits_` are the next input bytes or zero, so OR-ing bytes in again is harmless.
  void refill() {
    if (end_ - next_ >= 8) {
      std::uint64_t word;
      std::memcpy(&word, next_, 8);
      bits_ |= word << count_;
      next_ += (63 - count_) >> 3;
      count_ |= 56;
      return;
    }
    refill_slow();
  }

  void refill_slow() {
    while (count_ <= 56) {
      if (next_ == end_ && !pull()) return;
      bits_ |= std::uint64_t{*next_++} << count_;
      count_ += 8;
    }
  }

  bool pull() {
    if (ended_) return false;
    auto chunk = input_.next();
    if (!chunk) throw Stop{chunk.message()};
    if (chunk->empty()) {
      ended_ = true;
      return false;
    }
    next_ = chunk->data();
    end_ = next_ + chunk->size();
    return true;
  }

  std::uint32_t bits(unsigned n) {
    if (count_ < n) {
      refill();
      if (count_ < n) throw Stop{"compressed data ends early"};
    }
    const auto value = static_cast<std::uint32_t>(bits_ & ((std::uint64_t{1} << n) - 1));
    bits_ >>= n;
    count_ -= n;
    return value;
  }

  int decode(const Huffman& huffman) {
    if (count_ < kMaxBits) refill();
    const unsigned entry = huffman.fast[bits_ & ((1u << kFastBits) - 1)];
    const unsigned length = entry & 15;
    if (length != 0 && length <= count_) {
      bits_ >>= length;
      count_ -= length;
      return static_cast<int>(entry >> 4);
    }
    return decode_slow(huffman);
  }

  // One bit at a time through the canonical code: only for codes longer than the fast table.
  int decode_slow(const Huffman& huffman) {
    int code = 0, first = 0, index = 0;
    for (unsigned length = 1; length <= kMaxBits; ++length) {
      if (length > count_) throw Stop{"compressed data ends early"};
      code |= static_cast<int>((bits_ >> (length - 1)) & 1);
      const int count = huffman.count[length];
      if (code - first < count) {
        bits_ >>= length;
        count_ -= length;
        return huffman.symbol[index + code - first];
      }
      index += count;
      first = (first + count) << 1;
      code <<= 1;
    }
    throw Stop{"invalid Huffman code"};
  }

  void stored_block() {
    const unsigned drop = count_ & 7;
    bits_ >>= drop;
    count_ -= drop;
    const std::uint32_t length = bits(16);
    if ((bits(16) ^ 0xffff) != length) throw Stop{"invalid stored block length"};
    std::uint32_t left = length;
    // Whole bytes still in the bit buffer come first, then the input directly.
    while (left > 0 && count_ >= 8) {
      make_room();
      buffer_[pos_++] = static_cast<std::uint8_t>(bits(8));
      --left;
    }
    if (left == 0) return;
    // The bit buffer is empty; what it still holds above its count are the bytes about to be copied directly.
    bits_ = 0;
    while (left > 0) {
      if (next_ == end_ && !pull()) throw Stop{"compressed data ends early"};
      make_room();
      const std::size_t piece = std::min<std::size_t>({left, static_cast<std::size_t>(end_ - next_), room_end_ - pos_});
      std::memcpy(buffer_.data() + pos_, next_, piece);
      pos_ += piece;
      next_ += piece;
      left -= static_cast<std::uint32_t>(piece);
    }
  }

  void dynamic_tables() {
    const unsigned literal_count = bits(5) + 257;
    const unsigned distance_count = bits(5) + 1;
    const unsigned code_length_count = bits(4) + 4;
    if (literal_count > 286 || (!deflate64_ && distance_count > 30)) throw Stop{"too many length or distance codes"};
    std::array<std::uint8_t, 19> code_lengths{};
    for (unsigned i = 0; i < code_length_count; ++i) code_lengths[kCodeLengthOrder[i]] = static_cast<std::uint8_t>(bits(3));
    Huffman code_length_code;
    if (!build(code_length_code, code_lengths.data(), 19)) throw Stop{"invalid code lengths set"};
    std::array<std::uint8_t, 286 + 32> lengths{};
    unsigned filled = 0;
    while (filled < literal_count + distance_count) {
      const int symbol = decode(code_length_code);
      if (symbol < 16) {
        lengths[filled++] = static_cast<std::uint8_t>(symbol);
        continue;
      }
      std::uint8_t value = 0;
      unsigned repeat;
      if (symbol == 16) {
        if (filled == 0) throw Stop{"invalid bit length repeat"};
        value = lengths[filled - 1];
        repeat = 3 + bits(2);
      } else if (symbol == 17) {
        repeat = 3 + bits(3);
      } else {
        repeat = 11 + bits(7);
      }
      if (filled + repeat > literal_count + distance_count) throw Stop{"invalid bit length repeat"};
      while (repeat-- > 0) lengths[filled++] = value;
    }
    if (lengths[256] == 0) throw Stop{"missing end-of-block code"};
    if (!build(literal_, lengths.data(), static_cast<int>(literal_count))) throw Stop{"invalid literal/lengths set"};
    if (!build(distance_, lengths.data() + literal_count, static_cast<int>(distance_count))) {
      throw Stop{"invalid distances set"};
    }
  }

  void codes(const Huffman& literal, const Huffman& distance) {
    while (!fast_codes(literal, distance)) {
      if (slow_symbol(literal, distance)) return;
    }
  }

  // The hot loop, on local copies of the decoder state: stores into the output buffer may alias any member, so
  // members would be reloaded after every byte. Runs while the input chunk holds enough bytes for a whole symbol
  // without checks; returns true at the end of the block, false when the careful path must take over.
  bool fast_codes(const Huffman& literal, const Huffman& distance) {
    constexpr unsigned kMask = (1u << kFastBits) - 1;
    const std::size_t window = deflate64_ ? kWindow64 : kWindow64 / 2;
    const int distance_codes = deflate64_ ? 32 : 30;
    std::uint8_t* const base = buffer_.data();
    std::uint64_t bits = bits_;
    unsigned count = count_;
    const std::uint8_t* next = next_;
    std::size_t pos = pos_;
    bool block_end = false;
    const auto load = [&] {
      std::uint64_t word;
      std::memcpy(&word, next, 8);
      bits |= word << count;
      next += (63 - count) >> 3;
      count |= 56;
    };
    const auto sync_out = [&] {
      bits_ = bits;
      count_ = count;
      next_ = next;
      pos_ = pos;
    };
    while (end_ - next >= 16 && pos < room_end_) {
      load();
      unsigned entry = literal.fast[bits & kMask];
      unsigned length_bits = entry & 15;
      if (length_bits == 0) break;
      bits >>= length_bits;
      count -= length_bits;
      unsigned symbol = entry >> 4;
      if (symbol < 256) {
        base[pos++] = static_cast<std::uint8_t>(symbol);
        // At least 41 bits remain: a second literal needs no refill.
        entry = literal.fast[bits & kMask];
        length_bits = entry & 15;
        if (length_bits != 0 && (entry >> 4) < 256) {
          bits >>= length_bits;
          count -= length_bits;
          base[pos++] = static_cast<std::uint8_t>(entry >> 4);
        }
        continue;
      }
      if (symbol == 256) {
        block_end = true;
        break;
      }
      const unsigned index = symbol - 257;
      if (index >= 29) throw Stop{"invalid literal/length code"};
      std::size_t length;
      unsigned extra;
      if (index == 28 && deflate64_) {
        length = 3;
        extra = 16;
      } else {
        length = kLengthBase[index];
        extra = kLengthExtra[index];
      }
      length += static_cast<std::size_t>(bits & ((std::uint64_t{1} << extra) - 1));
      bits >>= extra;
      count -= extra;
      load();
      entry = distance.fast[bits & kMask];
      length_bits = entry & 15;
      int distance_symbol;
      if (length_bits != 0) {
        bits >>= length_bits;
        count -= length_bits;
        distance_symbol = static_cast<int>(entry >> 4);
      } else {
        sync_out();
        distance_symbol = decode_slow(distance);
        bits = bits_;
        count = count_;
      }
      if (distance_symbol >= distance_codes) throw Stop{"invalid distance code"};
      extra = kDistanceExtra[distance_symbol];
      const std::size_t far = kDistanceBase[distance_symbol] + static_cast<std::size_t>(bits & ((std::uint64_t{1} << extra) - 1));
      bits >>= extra;
      count -= extra;
      if (far > pos || far > window) throw Stop{"invalid distance too far back"};
      copy_match(base + pos, far, length);
      pos += length;
    }
    sync_out();
    return block_end;
  }

  // One symbol through the checked bit reader: near the end of an input chunk, for long codes, before a flush.
  bool slow_symbol(const Huffman& literal, const Huffman& distance) {
    const std::size_t window = deflate64_ ? kWindow64 : kWindow64 / 2;
    if (pos_ >= room_end_) make_room();
    const int symbol = decode(literal);
    if (symbol < 256) {
      buffer_[pos_++] = static_cast<std::uint8_t>(symbol);
      return false;
    }
    if (symbol == 256) return true;
    const int index = symbol - 257;
    if (index >= 29) throw Stop{"invalid literal/length code"};
    std::size_t length;
    if (index == 28 && deflate64_) {
      length = 3 + bits(16);
    } else {
      length = kLengthBase[index] + bits(kLengthExtra[index]);
    }
    const int distance_symbol = decode(distance);
    if (distance_symbol >= (deflate64_ ? 32 : 30)) throw Stop{"invalid distance code"};
    const std::size_t far = kDistanceBase[distance_symbol] + bits(kDistanceExtra[distance_symbol]);
    if (far > pos_ || far > window) throw Stop{"invalid distance too far back"};
    copy_match(buffer_.data() + pos_, far, length);
    pos_ += length;
    return false;
  }

  // May write up to 7 bytes past the match (the buffer's slack).
  static void copy_match(std::uint8_t* to, std::size_t far, std::size_t length) {
    const std::uint8_t* from = to - far;
    if (far >= 8) {
      // 8-byte steps: each reads only bytes already written because the distance is at least 8.
      std::uint8_t* const stop = to + length;
      do {
        std::memcpy(to, from, 8);
        to += 8;
        from += 8;
      } while (to < stop);
    } else if (far == 1) {
      std::memset(to, *from, length);
    } else {
      for (std::size_t i = 0; i < length; ++i) to[i] = from[i];
    }
  }

  // Below room_end_ the buffer has space for one longest match and its copy slack.
  void make_room() {
    if (pos_ < room_end_) return;
    emit();
    const std::size_t keep = std::min(pos_, kWindow64);
    std::memmove(buffer_.data(), buffer_.data() + pos_ - keep, keep);
    pos_ = keep;
    emitted_ = keep;
  }

  void emit() {
    if (pos_ == emitted_) return;
    auto written = output_.write({buffer_.data() + emitted_, pos_ - emitted_});
    if (!written) throw Stop{written.message()};
    emitted_ = pos_;
  }

  const bool deflate64_;
  CodecInput& input_;
  CodecOutput& output_;
  std::vector<std::uint8_t> buffer_;
  const std::size_t room_end_;
  std::size_t pos_ = 0;
  std::size_t emitted_ = 0;
  const std::uint8_t* next_ = nullptr;
  const std::uint8_t* end_ = nullptr;
  bool ended_ = false;
  std::uint64_t bits_ = 0;
  unsigned count_ = 0;
  Huffman literal_;
  Huffman distance_;
};

}  // namespace

Result<void> inflate(bool deflate64, CodecInput& input, CodecOutput& output) {
  try {
    Inflater(deflate64, input, output).run();
  } catch (const Stop& stop) {
    return make_error(stop.message);
  }
  return success();
}

}  // namespace vh::archive
