// Decoder speed in memory: our Deflate/Deflate64 decoder (Deflate mode) against zlib on the same raw stream.
#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "archive/codec.hpp"

namespace {

// Builds one reproducible block of test data, packs it once as a raw Deflate stream, then times
// zlib and our decoder unpacking that same stream in alternating rounds and prints the best time
// of each. Our decoder pulls packed chunks from an input object and pushes unpacked bytes to an
// output object that only counts them. Both timers check the unpacked size, but a mismatch is only
// reported on standard error and its time still counts.
class WholeInput final : public vh::archive::CodecInput {
 public:
  explicit WholeInput(const std::string& data) : data_(data) {}
  vh::Result<std::span<const std::uint8_t>> next() override {
    // Hands out the stream in the reader's chunk size, as the archive reader does.
    const std::size_t take = std::min(vh::archive::kChunkSize, data_.size() - at_);
    std::span<const std::uint8_t> chunk(reinterpret_cast<const std::uint8_t*>(data_.data()) + at_, take);
    at_ += take;
    return chunk;
  }

 private:
  // Held by reference, so the packed string must outlive this object.
  const std::string& data_;
  // Never passes the data's size, so the subtraction in next() cannot wrap; at the end the chunk
  // is empty.
  std::size_t at_ = 0;
};

class CountingOutput final : public vh::archive::CodecOutput {
 public:
  vh::Result<void> write(std::span<const std::uint8_t> bytes) override {
    total += bytes.size();
    return vh::success();
  }
  std::size_t total = 0;
};

// The fixed seed gives the same bytes on every run. Whole rounds are appended, so the result can
// end somewhat above 64 MiB.
std::string sample() {
  // Game-like mix: text, structured binary with repeats, some noise.
  std::mt19937 random(5);
  std::string data;
  while (data.size() < (64u << 20)) {
    for (int i = 0; i < 2000; ++i) data += "entity " + std::to_string(random() % 3000) + " position " + std::to_string(random() % 100000) + "\n";
    std::string block;
    for (int i = 0; i < 8192; ++i) block += static_cast<char>(random() % 16);
    // The copies lie 8192 bytes apart, inside Deflate's 32 KiB window, so the second and third can
    // be coded as back references.
    data += block + block + block;
    for (int i = 0; i < 16384; ++i) data += static_cast<char>(random());
  }
  return data;
}

std::string raw_deflate(const std::string& data) {
  z_stream stream{};
  // Negative window bits mean a 32 KiB window with no zlib header or checksum; time_zlib must pass
  // the same -15.
  deflateInit2(&stream, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&stream, data.size()), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  stream.avail_in = static_cast<uInt>(data.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  // One call finishes the stream because the buffer was sized with deflateBound.
  deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double time_zlib(const std::string& packed, std::size_t expected) {
  const auto start = std::chrono::steady_clock::now();
  z_stream stream{};
  inflateInit2(&stream, -15);
  std::vector<unsigned char> out(vh::archive::kChunkSize);
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.data()));
  stream.avail_in = static_cast<uInt>(packed.size());
  std::size_t total = 0;
  int status;
  // Each pass overwrites the same buffer. Stream end and errors both leave the loop, so the size
  // check below tells them apart.
  do {
    stream.next_out = out.data();
    stream.avail_out = static_cast<uInt>(out.size());
    status = inflate(&stream, Z_NO_FLUSH);
    total += out.size() - stream.avail_out;
  } while (status == Z_OK);
  inflateEnd(&stream);
  if (total != expected) std::fprintf(stderr, "zlib: wrong size\n");
  return seconds_since(start);
}

double time_ours(const std::string& packed, std::size_t expected) {
  const auto start = std::chrono::steady_clock::now();
  WholeInput input(packed);
  CountingOutput output;
  auto result = vh::archive::inflate(false, input, output);
  if (!result || output.total != expected) std::fprintf(stderr, "ours: %s\n", result ? "wrong size" : result.message().c_str());
  return seconds_since(start);
}

}  // namespace

int main() {
  const std::string data = sample();
  const std::string packed = raw_deflate(data);
  double zlib_best = 1e9, ours_best = 1e9;
  for (int round = 0; round < 9; ++round) {
    zlib_best = std::min(zlib_best, time_zlib(packed, data.size()));
    ours_best = std::min(ours_best, time_ours(packed, data.size()));
  }
  const double mib = static_cast<double>(data.size()) / (1 << 20);
  std::printf("Deflate decode in memory, %.0f MiB -> %.0f MiB packed, best of 9:\n", mib, packed.size() / double(1 << 20));
  // The ratio is our time over zlib's: 1.50x means ours took half as long again.
  std::printf("  zlib %.3f s (%.0f MiB/s), ours %.3f s (%.0f MiB/s), ratio %.2fx\n", zlib_best, mib / zlib_best,
              ours_best, mib / ours_best, ours_best / zlib_best);
}
