// The ZIP container: end record (and its ZIP64 form), central directory, local headers, and the checked entry stream.
#include "archive/zip_reader.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <mutex>
#include <system_error>

#include "archive/codec.hpp"
#include "archive/entry_name.hpp"
#include "util/text.hpp"

namespace vh::archive {
namespace {

// Turns a byte source into a list of entries and streams a chosen entry out, unpacked and checked.
// The opening functions all end in `load`, which works back from the end record to the central
// directory and fills `entries_`; a reader is handed out only if that succeeds. `read` then finds
// the packed bytes through the local header and runs `decode` between an `EntryInput`, which pulls
// chunks from the source, and an `EntryOutput`, which counts, checksums and forwards them. `load`
// sets `bias_`, which shifts the recorded directory and entry offsets. Several threads may be in
// `read` at once, sharing one source.
constexpr std::uint32_t kEndSignature = 0x06054b50;
constexpr std::uint32_t kZip64EndSignature = 0x06064b50;
constexpr std::uint32_t kZip64LocatorSignature = 0x07064b50;
constexpr std::uint32_t kCentralSignature = 0x02014b50;
constexpr std::uint32_t kLocalSignature = 0x04034b50;
// Sizes of the fixed part of each record; names, extra fields and comments come after it and are
// measured by length fields inside it.
constexpr std::size_t kEndSize = 22;
constexpr std::size_t kLocatorSize = 20;
constexpr std::size_t kZip64EndSize = 56;
constexpr std::size_t kCentralSize = 46;
constexpr std::size_t kLocalSize = 30;

// Built byte by byte, so neither the host's byte order nor the alignment of `p` matters: the bytes
// 50 4b give 0x4b50. The caller must have made sure that enough bytes are there.
std::uint16_t le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }
std::uint32_t le32(const std::uint8_t* p) { return le16(p) | static_cast<std::uint32_t>(le16(p + 2)) << 16; }
std::uint64_t le64(const std::uint8_t* p) { return le32(p) | static_cast<std::uint64_t>(le32(p + 4)) << 32; }

std::string utf8(const std::filesystem::path& path) {
  const auto text = path.u8string();
  return std::string(text.begin(), text.end());
}

// The size is the one measured at opening; a file that shrinks afterwards shows up as a short
// read.
class FileSource final : public ByteSource {
 public:
  FileSource(std::ifstream stream, std::uint64_t size, std::string label)
      : stream_(std::move(stream)), size_(size), label_(std::move(label)) {}
  std::uint64_t size() const override { return size_; }
  Result<void> read_at(std::uint64_t offset, std::span<std::uint8_t> bytes) override {
    // Compared by subtraction, since `offset + bytes.size()` could wrap around for a damaged
    // offset. `size_` does not change after construction, so the test needs no lock.
    if (offset > size_ || bytes.size() > size_ - offset) return make_error("'" + label_ + "' ends early (truncated)");
    // One stream, one position: entries unpacked side by side take turns.
    std::lock_guard lock(mutex_);
    errno = 0;
    // A short read leaves the stream in a failed state, and without clearing it every later seek
    // and read would fail too.
    stream_.clear();
    stream_.seekg(static_cast<std::streamoff>(offset));
    stream_.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (static_cast<std::size_t>(stream_.gcount()) != bytes.size()) {
      const int error = errno;
      return make_error("cannot read '" + label_ + "': " + (error ? errno_text(error) : "unexpected end of file"));
    }
    return success();
  }

 private:
  std::mutex mutex_;
  std::ifstream stream_;
  std::uint64_t size_;
  std::string label_;
};

// Borrows the bytes: the caller must keep them alive and unchanged for as long as the reader is
// used. Reading changes no state here, so no lock is needed.
class MemorySource final : public ByteSource {
 public:
  explicit MemorySource(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
  std::uint64_t size() const override { return bytes_.size(); }
  Result<void> read_at(std::uint64_t offset, std::span<std::uint8_t> bytes) override {
    if (offset > bytes_.size() || bytes.size() > bytes_.size() - offset) return make_error("archive ends early (truncated)");
    // An empty span may have a null data pointer, which `memcpy` must not be given even for zero
    // bytes.
    if (!bytes.empty()) std::memcpy(bytes.data(), bytes_.data() + offset, bytes.size());
    return success();
  }

 private:
  std::span<const std::uint8_t> bytes_;
};

// The packed bytes of one entry, read from the archive in large chunks.
class EntryInput final : public CodecInput {
 public:
  EntryInput(ByteSource& source, std::uint64_t offset, std::uint64_t size, std::vector<std::uint8_t>& buffer)
      : source_(source), offset_(offset), left_(size), buffer_(buffer) {}
  // An empty span means the end of the entry. Each call overwrites the shared buffer, so the span
  // returned before is no longer valid. With 100 bytes left and a buffer of 64, the calls give 64,
  // 36 and then none.
  Result<std::span<const std::uint8_t>> next() override {
    if (left_ == 0) return std::span<const std::uint8_t>{};
    const auto piece = static_cast<std::size_t>(std::min<std::uint64_t>(left_, buffer_.size()));
    auto read = source_.read_at(offset_, {buffer_.data(), piece});
    if (!read) return read.error();
    offset_ += piece;
    left_ -= piece;
    return std::span<const std::uint8_t>(buffer_.data(), piece);
  }

 private:
  ByteSource& source_;
  std::uint64_t offset_;
  std::uint64_t left_;
  std::vector<std::uint8_t>& buffer_;
};

// Counts and checksums what the codec produces, refuses more than declared, and passes it to the caller's sink.
class EntryOutput final : public CodecOutput {
 public:
  EntryOutput(std::uint64_t declared, const ChunkSink& sink) : declared_(declared), sink_(sink) {}
  Result<void> write(std::span<const std::uint8_t> bytes) override {
    // Checked before the sink sees anything: with 10 bytes declared and 8 counted there is room
    // for 2, so a chunk of 3 is refused whole. The `min` keeps the subtraction from going below
    // zero.
    if (bytes.size() > declared_ - std::min(count_, declared_)) {
      return make_error("unpacked data is larger than the declared " + std::to_string(declared_) + " bytes");
    }
    count_ += bytes.size();
    crc_ = crc32_update(crc_, bytes);
    auto written = sink_(bytes);
    // Kept apart from the codec's result so that `read` can tell a failing sink from damaged data.
    if (!written) sink_error_ = written.error();
    return written;
  }
  std::uint64_t count() const { return count_; }
  std::uint32_t crc() const { return crc_; }
  const std::optional<Error>& sink_error() const { return sink_error_; }

 private:
  std::uint64_t declared_;
  const ChunkSink& sink_;
  std::uint64_t count_ = 0;
  std::uint32_t crc_ = 0;
  std::optional<Error> sink_error_;
};

std::string entry_label(const ZipEntry& entry) { return "entry '" + display_name(entry) + "'"; }

}  // namespace

// Both separators count, as some archives are written with backslashes. The empty test comes first
// because `back()` needs at least one character.
bool ZipEntry::is_folder() const { return !name.empty() && (name.back() == '/' || name.back() == '\\'); }

// The high byte of `version_made_by` names the host system, and only for Unix do the upper 16 bits
// of the attributes hold a mode: 0x81ED0000 gives 0x81ED, octal 100755. A mode of zero counts as
// not recorded.
std::optional<std::uint32_t> ZipEntry::unix_mode() const {
  constexpr int kUnixHost = 3;
  if ((version_made_by >> 8) != kUnixHost) return std::nullopt;
  const std::uint32_t mode = external_attributes >> 16;
  if (mode == 0) return std::nullopt;
  return mode;
}

// For messages only: control characters are replaced so that a name cannot break up the text it is
// quoted in.
std::string display_name(const ZipEntry& entry) {
  std::string text;
  for (const char c : name_to_utf8(entry.name)) {
    if (c == '\0') {
      text += "\\0";
    } else if (static_cast<unsigned char>(c) < 0x20) {
      text += '?';
    } else {
      text += c;
    }
  }
  return text;
}

ZipReader::ZipReader(std::unique_ptr<ByteSource> source, std::string label)
    : source_(std::move(source)), label_(std::move(label)) {}
ZipReader::ZipReader(ZipReader&&) noexcept = default;
ZipReader& ZipReader::operator=(ZipReader&&) noexcept = default;
ZipReader::~ZipReader() = default;

Result<ZipReader> ZipReader::open(const std::filesystem::path& path) {
  const std::string label = utf8(path);
  std::error_code error;
  const std::uint64_t size = std::filesystem::file_size(path, error);
  if (error) return make_error("cannot open archive '" + label + "': " + error.message());
  errno = 0;
  std::ifstream stream(path, std::ios::binary);
  if (!stream.is_open()) {
    const int open_error = errno;
    return make_error("cannot open archive '" + label + "': " + (open_error ? errno_text(open_error) : "open failed"));
  }
  return open_source(std::make_unique<FileSource>(std::move(stream), size, label), label);
}

// The bytes are not copied; they must outlive the reader.
Result<ZipReader> ZipReader::open_memory(std::span<const std::uint8_t> bytes) {
  return open_source(std::make_unique<MemorySource>(bytes), "(memory)");
}

Result<ZipReader> ZipReader::open_source(std::unique_ptr<ByteSource> source, std::string label) {
  ZipReader reader(std::move(source), std::move(label));
  auto loaded = reader.load();
  if (!loaded) return loaded.error();
  return reader;
}

Result<void> ZipReader::load() {
  ByteSource& source = *source_;
  const std::uint64_t size = source.size();
  const std::string not_zip = "'" + label_ + "' is not a ZIP archive, or it is truncated";
  if (size < kEndSize) return make_error(not_zip + " (too short)");

  // The end record sits at the very end, behind a comment of up to 64 KiB.
  const auto tail_size = static_cast<std::size_t>(std::min<std::uint64_t>(size, kEndSize + 0xffff));
  // For a file of 65557 bytes or less (22 + 65535) this is the whole file, read from offset 0.
  std::vector<std::uint8_t> tail(tail_size);
  auto read = source.read_at(size - tail_size, tail);
  if (!read) return read;
  std::optional<std::size_t> found;
  // Runs backwards so that the record nearest the end wins. The test comes before the decrement,
  // so the first `at` is `tail_size - kEndSize`, the last place where a whole record fits, and 0
  // is still visited.
  for (std::size_t at = tail_size - kEndSize + 1; at-- > 0;) {
    if (le32(&tail[at]) != kEndSignature) continue;
    const std::size_t end = at + kEndSize + le16(&tail[at + 20]);
    if (end == tail_size) {
      found = at;
      break;
    }
    // Some writers leave bytes after the comment; take the last plausible record if no exact one exists.
    if (!found && end <= tail_size) found = at;
  }
  if (!found) return make_error(not_zip + " (no end of central directory record)");
  const std::uint8_t* record = &tail[*found];
  const std::uint64_t end_offset = size - tail_size + *found;
  std::uint64_t disk = le16(record + 4);
  std::uint64_t directory_disk = le16(record + 6);
  std::uint64_t declared_count = le16(record + 10);
  std::uint64_t directory_size = le32(record + 12);
  std::uint64_t directory_offset = le32(record + 16);
  // The directory is expected to end where the end record starts, or where the ZIP64 one starts if
  // there is one.
  std::uint64_t directory_end = end_offset;
  bool zip64 = false;

  // Guarantees that the two subtractions from `end_offset` below cannot go under zero.
  if (end_offset >= kLocatorSize + kZip64EndSize) {
    std::uint8_t locator[kLocatorSize];
    read = source.read_at(end_offset - kLocatorSize, locator);
    if (!read) return read;
    if (le32(locator) == kZip64LocatorSignature) {
      zip64 = true;
      std::uint8_t zip64_end[kZip64EndSize];
      std::uint64_t at = le64(locator + 8);
      // With bytes in front of the archive the recorded offset is short; the record is usually just before the locator.
      bool ok = at + kZip64EndSize <= size && source.read_at(at, zip64_end) && le32(zip64_end) == kZip64EndSignature;
      if (!ok) {
        at = end_offset - kLocatorSize - kZip64EndSize;
        ok = source.read_at(at, zip64_end) && le32(zip64_end) == kZip64EndSignature;
      }
      if (!ok) return make_error("'" + label_ + "' is damaged (no ZIP64 end of central directory record)");
      // The ZIP64 record replaces all the values read above, whose 16 and 32-bit fields may be
      // mere placeholders.
      disk = le32(zip64_end + 16);
      directory_disk = le32(zip64_end + 20);
      declared_count = le64(zip64_end + 32);
      directory_size = le64(zip64_end + 40);
      directory_offset = le64(zip64_end + 48);
      directory_end = at;
    }
  }
  if (disk != 0 || directory_disk != 0) return make_error("'" + label_ + "' is part of a split archive; split archives are not supported");
  if (directory_size > directory_end || directory_offset > directory_end - directory_size) {
    return make_error("'" + label_ + "' is truncated or damaged (the central directory lies outside the file)");
  }
  // Bytes in front of the archive (a self-extracting program) shift every offset by the same amount.
  const std::uint64_t gap = directory_end - directory_size - directory_offset;
  // Example: a directory of 100 bytes recorded at 1000 but ending at 1600 gives a gap of 500. The
  // shift is believed only if a central header really starts at 1500; otherwise the recorded
  // offset is used as it stands.
  if (gap > 0 && directory_size >= 4) {
    std::uint8_t signature[4];
    if (source.read_at(directory_offset + gap, signature) && le32(signature) == kCentralSignature) bias_ = gap;
  }

  // The range check above bounds this allocation by the size of the archive.
  std::vector<std::uint8_t> directory(static_cast<std::size_t>(directory_size));
  directory_start_ = directory_offset + bias_;
  read = source.read_at(directory_offset + bias_, directory);
  if (!read) return read;
  const std::string damaged = "'" + label_ + "' is damaged (bad central directory)";
  std::size_t at = 0;
  // Each round moves on by at least `kCentralSize` bytes, so the loop ends even on damaged data.
  while (at < directory.size()) {
    if (directory.size() - at < kCentralSize || le32(&directory[at]) != kCentralSignature) return make_error(damaged);
    const std::uint8_t* p = &directory[at];
    ZipEntry entry;
    entry.version_made_by = le16(p + 4);
    entry.flags = le16(p + 8);
    entry.method = le16(p + 10);
    entry.crc32 = le32(p + 16);
    entry.compressed_size = le32(p + 20);
    entry.uncompressed_size = le32(p + 24);
    const std::size_t name_size = le16(p + 28);
    const std::size_t extra_size = le16(p + 30);
    const std::size_t comment_size = le16(p + 32);
    const std::uint32_t start_disk = le16(p + 34);
    entry.external_attributes = le32(p + 38);
    entry.local_header_offset = le32(p + 42);
    // The three lengths are 16-bit, so their sum cannot overflow; this must pass before the name
    // and extra field are touched.
    if (directory.size() - at - kCentralSize < name_size + extra_size + comment_size) return make_error(damaged);
    entry.name.assign(reinterpret_cast<const char*>(p + kCentralSize), name_size);

    // ZIP64 extra field: 64-bit values for exactly those fields that hold all ones, in this order.
    const std::uint8_t* extra = p + kCentralSize + name_size;
    bool zip64_found = false;
    // Each extra record is a 4-byte header (id, length) and its data. One that overruns the field
    // ends the search without an error, and the entry keeps its 32-bit values.
    for (std::size_t e = 0; e + 4 <= extra_size && !zip64_found;) {
      const std::uint16_t id = le16(extra + e);
      const std::size_t length = le16(extra + e + 2);
      if (e + 4 + length > extra_size) break;
      if (id == 0x0001) {
        zip64_found = true;
        const std::uint8_t* value = extra + e + 4;
        std::size_t left = length;
        const auto take = [&](std::uint64_t& field) {
          if (left < 8) return false;
          field = le64(value);
          value += 8;
          left -= 8;
          return true;
        };
        // If only the compressed size is all ones, the first 8 bytes belong to it, so a field that
        // is not all ones must not take any.
        if (entry.uncompressed_size == 0xffffffff && !take(entry.uncompressed_size)) return make_error(damaged);
        if (entry.compressed_size == 0xffffffff && !take(entry.compressed_size)) return make_error(damaged);
        if (entry.local_header_offset == 0xffffffff && !take(entry.local_header_offset)) return make_error(damaged);
      }
      e += 4 + length;
    }
    // 0xffff is the placeholder for a disk number held in the ZIP64 field, so it does not prove a
    // split archive.
    if (start_disk != 0 && start_disk != 0xffff) {
      return make_error("'" + label_ + "' is part of a split archive; split archives are not supported");
    }
    entries_.push_back(std::move(entry));
    at += kCentralSize + name_size + extra_size + comment_size;
  }
  // Writers without ZIP64 let the 16-bit count wrap past 65535 entries; the directory itself is the truth.
  if (entries_.size() != declared_count && (zip64 || (entries_.size() & 0xffff) != declared_count)) {
    // With ZIP64 any difference ends here; without it only the low 16 bits must agree, so 70000
    // entries match a recorded 4464.
    return make_error(damaged);
  }
  return success();
}

// Looks only at the directory's data, so the extractor can ask before it removes an old file. An
// index out of range throws from `at`.
Result<void> ZipReader::check_readable(std::size_t index) const {
  const ZipEntry& entry = entries_.at(index);
  if (entry.method == 99) {
    return make_error(entry_label(entry) + " is encrypted (AES); encrypted entries are not supported");
  }
  if (entry.is_encrypted()) return make_error(entry_label(entry) + " is encrypted; encrypted entries are not supported");
  if (!method_supported(entry.method)) {
    return make_error(entry_label(entry) + ": " + unsupported_method_text(entry.method));
  }
  return success();
}

// The sink receives chunks before the final size and checksum are known, so on failure the caller
// must discard what it was given.
Result<void> ZipReader::read(std::size_t index, const ChunkSink& sink) const {
  auto readable = check_readable(index);
  if (!readable) return readable;
  const ZipEntry& entry = entries_.at(index);
  const std::string label = entry_label(entry);
  ByteSource& source = *source_;

  std::uint8_t local[kLocalSize];
  const std::uint64_t local_offset = entry.local_header_offset + bias_;
  if (local_offset > source.size() || source.size() - local_offset < kLocalSize) {
    return make_error(label + ": the archive is truncated (local header missing)");
  }
  // Goes through the shared source, whose `read_at` must allow calls from several threads.
  auto read = source.read_at(local_offset, local);
  if (!read) return read;
  if (le32(local) != kLocalSignature) return make_error(label + ": the archive is damaged (bad local header)");
  // The local header's own name and extra lengths; its sizes may be zero (data descriptor) and are not used.
  const std::uint64_t data_offset = local_offset + kLocalSize + le16(local + 26) + le16(local + 28);
  if (data_offset > source.size() || source.size() - data_offset < entry.compressed_size) {
    return make_error(label + ": the archive is truncated (entry data missing)");
  }

  // One buffer per read, so entries can be read side by side; no larger than the entry, so that thousands of
  // small files do not each clear a whole chunk.
  std::vector<std::uint8_t> buffer(static_cast<std::size_t>(std::min<std::uint64_t>(entry.compressed_size, kChunkSize)));
  EntryInput input(source, data_offset, entry.compressed_size, buffer);
  EntryOutput output(entry.uncompressed_size, sink);
  auto decoded = decode(entry.method, entry.uncompressed_size, input, output);
  if (!decoded) {
    // The sink's own error goes out unchanged, without the entry's label, so a text such as
    // "cancelled" reaches the caller as written.
    if (output.sink_error()) return *output.sink_error();
    return make_error(label + ": " + decoded.message());
  }
  // `EntryOutput` already refuses too many bytes; this catches data that ends too soon.
  if (output.count() != entry.uncompressed_size) {
    return make_error(label + ": unpacked size " + std::to_string(output.count()) + " differs from the declared " +
                      std::to_string(entry.uncompressed_size) + " bytes (damaged data)");
  }
  if (output.crc() != entry.crc32) return make_error(label + ": CRC-32 mismatch (damaged data)");
  return success();
}

}  // namespace vh::archive
