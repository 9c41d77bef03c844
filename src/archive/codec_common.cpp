// What every build shares about compression methods: their names and the stored copy.
#include "archive/codec.hpp"

namespace vh::archive {

// A name here does not mean support: the list is wider than what either build's `decode` handles,
// so that unsupported_method_text can name what it refuses, such as 98 as "PPMd".
std::string method_name(std::uint16_t method) {
  switch (method) {
    case 0: return "Stored";
    case 1: return "Shrink";
    case 2: case 3: case 4: case 5: return "Reduce";
    case 6: return "Implode";
    case 8: return "Deflate";
    case 9: return "Deflate64";
    case 10: return "PKWARE DCL Implode";
    case 12: return "bzip2";
    case 14: return "LZMA";
    case 16: return "IBM z/OS CMPSC";
    case 18: return "IBM TERSE";
    case 19: return "IBM LZ77";
    // Both numbers share a name, but the full codec set decodes only 93 and refuses 20.
    case 20: case 93: return "Zstandard";
    case 94: return "MP3";
    case 95: return "XZ";
    case 96: return "JPEG";
    case 97: return "WavPack";
    case 98: return "PPMd";
    case 99: return "AES encryption";
    default: return "unknown";
  }
}

Result<void> copy_stored(CodecInput& input, CodecOutput& output) {
  for (;;) {
    auto chunk = input.next();
    if (!chunk) return chunk.error();
    // Checked before the write, so the output never receives an empty span from here.
    if (chunk->empty()) return success();
    auto written = output.write(*chunk);
    if (!written) return written;
  }
}

}  // namespace vh::archive
