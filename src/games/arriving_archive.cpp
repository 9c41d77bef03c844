// Unpacking an archive while it downloads: its index comes first by a range request, its entries as they arrive.
#include "games/arriving_archive.hpp"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "net/https_get.hpp"

namespace vh::games {

namespace {

namespace fs = std::filesystem;

class EndReceiver final : public net::ResponseReceiver {
 public:
  explicit EndReceiver(std::uint64_t tail_size) : tail_size_(tail_size) {}

  Result<void> head(const net::ResponseHead& head) override {
    // Anything but the asked-for end of a named file: no streaming, and no reason to read the body.
    const std::string validator = head.strong_validator();
    if (head.status != 206 || !head.has_content_range || !worth_streaming(head.complete_length, validator, tail_size_) ||
        head.range_start != head.complete_length - tail_size_)
      return make_error("no usable range");
    end_.total = head.complete_length;
    end_.start = head.range_start;
    end_.validator = validator;
    end_.tail.reserve(static_cast<std::size_t>(tail_size_));
    return success();
  }

  Result<void> chunk(std::string_view data) override {
    if (end_.tail.size() + data.size() > tail_size_) return make_error("more than the range");
    end_.tail.insert(end_.tail.end(), data.begin(), data.end());
    return success();
  }

  std::optional<ArchiveEnd> take() {
    if (end_.total == 0 || end_.tail.size() != tail_size_) return std::nullopt;
    return std::move(end_);
  }

 private:
  std::uint64_t tail_size_;
  ArchiveEnd end_;
};

class Source final : public archive::ByteSource {
 public:
  explicit Source(ArrivingArchive& archive) : archive_(archive) {}
  std::uint64_t size() const override { return archive_.size(); }
  Result<void> read_at(std::uint64_t offset, std::span<std::uint8_t> bytes) override {
    return archive_.read_at(offset, bytes);
  }

 private:
  ArrivingArchive& archive_;
};

std::string utf8(const fs::path& path) {
  const auto text = path.u8string();
  return std::string(text.begin(), text.end());
}

}  // namespace

std::uint64_t archive_end_size(std::uint64_t tail_size) {
  // The ZIP reader looks for the end record behind a comment of up to 64 KiB: that much at least must be here.
  constexpr std::uint64_t kEndSearch = 22 + 0xffff;
  return std::max(tail_size, kEndSearch);
}

bool worth_streaming(std::uint64_t total, const std::string& validator, std::uint64_t end_size) {
  return !validator.empty() && total > 2 * end_size;
}

std::optional<ArchiveEnd> fetch_archive_end(std::string_view url, std::uint64_t tail_size,
                                            const std::function<bool()>& stop, std::chrono::seconds stall_timeout) {
  tail_size = archive_end_size(tail_size);
  EndReceiver receiver(tail_size);
  net::GetOptions options;
  options.suffix_length = tail_size;
  options.stall_timeout = stall_timeout;
  options.cancelled = stop;
  if (!net::https_get(url, receiver, options)) return std::nullopt;
  return receiver.take();
}

ArrivingArchive::ArrivingArchive(fs::path file, const CancelSignal& cancel) : file_(std::move(file)), cancel_(cancel) {}

std::unique_ptr<archive::ByteSource> ArrivingArchive::source() { return std::make_unique<Source>(*this); }

std::optional<BodyHead> ArrivingArchive::wait_for_body() const {
  std::unique_lock lock(mutex_);
  // Short waits, so a cancel (which has its own signal) is seen within a fraction of a second.
  while (!body_ && !ended_ && !cancel_.cancelled()) changed_.wait_for(lock, std::chrono::milliseconds(100));
  if (ended_ || cancel_.cancelled()) return std::nullopt;
  return body_;
}

bool ArrivingArchive::other_file() const {
  return end_ && body_ && (body_->total != end_->total || body_->validator != end_->validator);
}

bool ArrivingArchive::begin(ArchiveEnd end) {
  {
    std::lock_guard lock(mutex_);
    if (ended_) return false;
    end_ = std::move(end);
    if (other_file()) replaced_ = true;
  }
  changed_.notify_all();
  return true;
}

bool ArrivingArchive::streaming() const {
  std::lock_guard lock(mutex_);
  return end_.has_value();
}

void ArrivingArchive::body_begins(std::uint64_t offset, std::uint64_t total, const std::string& validator) {
  {
    std::lock_guard lock(mutex_);
    body_ = BodyHead{total, validator};
    if (other_file()) replaced_ = true;
    // A download that starts over rewrites the file from `offset` on: bytes past it must be waited for again.
    available_ = std::min(available_, offset);
  }
  changed_.notify_all();
}

void ArrivingArchive::written(std::uint64_t on_disk) {
  {
    std::lock_guard lock(mutex_);
    available_ = on_disk;
    // The download writes every few kilobytes; a reader waits for a whole chunk. Wake it when that is there.
    if (available_ < wanted_) return;
    wanted_ = kNobodyWaits;
  }
  changed_.notify_all();
}

void ArrivingArchive::download_ended() {
  {
    std::lock_guard lock(mutex_);
    ended_ = true;
  }
  changed_.notify_all();
}

bool ArrivingArchive::download_over() const {
  std::lock_guard lock(mutex_);
  return ended_;
}

void ArrivingArchive::close_file() {
  std::lock_guard lock(reader_mutex_);
  if (reader_.is_open()) reader_.close();
}

bool ArrivingArchive::replaced() const {
  std::lock_guard lock(mutex_);
  return replaced_;
}

Result<void> ArrivingArchive::read_at(std::uint64_t offset, std::span<std::uint8_t> bytes) {
  // `end_` is set before the first read and never changes after: no lock needed to look at it.
  const ArchiveEnd& tail = *end_;
  const std::uint64_t end = offset + bytes.size();
  if (offset > tail.total || end > tail.total) return make_error("'" + utf8(file_) + "' ends early (truncated)");
  if (offset >= tail.start) {
    if (!bytes.empty()) std::memcpy(bytes.data(), tail.tail.data() + (offset - tail.start), bytes.size());
    return success();
  }
  {
    std::unique_lock lock(mutex_);
    // Short waits, so a cancel (which has its own signal) is seen within a fraction of a second.
    while (available_ < end && !ended_ && !replaced_ && !cancel_.cancelled()) {
      wanted_ = std::min(wanted_, end);
      changed_.wait_for(lock, std::chrono::milliseconds(100));
    }
    if (replaced_) return make_error("the archive changed while it was downloaded");
    if (available_ < end) return make_error(cancel_.cancelled() ? "cancelled" : "the download ended early");
  }
  // Entries unpacked side by side share the one handle.
  std::lock_guard lock(reader_mutex_);
  if (!reader_.is_open()) reader_.open(file_, std::ios::binary);
  reader_.clear();
  reader_.seekg(static_cast<std::streamoff>(offset));
  reader_.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (static_cast<std::size_t>(reader_.gcount()) != bytes.size())
    return make_error("cannot read '" + utf8(file_) + "': unexpected end of file");
  return success();
}

}  // namespace vh::games
