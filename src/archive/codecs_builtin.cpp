// The codec set of builds without the compression libraries: stored data and our own Deflate/Deflate64 decoder.
#include <array>

#include "archive/codec.hpp"

namespace vh::archive {

bool method_supported(std::uint16_t method) { return method == 0 || method == 8 || method == 9; }

// Without libdeflate every Deflate entry streams through our decoder, whatever its size.
Result<void> decode_deflate(std::uint64_t, CodecInput& input, CodecOutput& output, std::uint64_t) {
  return inflate(false, input, output);
}

Result<void> decode(std::uint16_t method, std::uint64_t unpacked_size, CodecInput& input, CodecOutput& output) {
  switch (method) {
    case 0: return copy_stored(input, output);
    case 8: return decode_deflate(unpacked_size, input, output, kWholeEntryLimit);
    case 9: return inflate(true, input, output);
    default:
      return make_error(unsupported_method_text(method));
  }
}

namespace {
// Slicing by four: fast enough that checking never dominates unpacking.
struct CrcTables {
  std::array<std::array<std::uint32_t, 256>, 4> t{};
  CrcTables() {
    for (std::uint32_t i = 0; i < 256; ++i) {
      std::uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xedb88320u ^ (c >> 1) : c >> 1;
      t[0][i] = c;
    }
    for (std::uint32_t i = 0; i < 256; ++i) {
      for (int k = 1; k < 4; ++k) t[k][i] = (t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xff];
    }
  }
};
}  // namespace

std::uint32_t crc32_update(std::uint32_t crc, std::span<const std::uint8_t> bytes) {
  static const CrcTables tables;
  const auto& t = tables.t;
  crc = ~crc;
  const std::uint8_t* p = bytes.data();
  std::size_t n = bytes.size();
  while (n >= 4) {
    crc ^= std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
    crc = t[3][crc & 0xff] ^ t[2][(crc >> 8) & 0xff] ^ t[1][(crc >> 16) & 0xff] ^ t[0][crc >> 24];
    p += 4;
    n -= 4;
  }
  while (n-- > 0) crc = t[0][(crc ^ *p++) & 0xff] ^ (crc >> 8);
  return ~crc;
}

std::string unsupported_method_text(std::uint16_t method) {
  return "compression method " + std::to_string(method) + " (" + method_name(method) + ") is not supported in this build";
}

}  // namespace vh::archive
