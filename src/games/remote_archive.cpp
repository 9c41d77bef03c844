// Reading an archive's index over range requests, and its entries from the spans fetched for an update.
#include "games/remote_archive.hpp"

#include <algorithm>
#include <cstring>
#include <fstream>

#include "games/http_status.hpp"
#include "net/https_get.hpp"
#include "util/log.hpp"

namespace vh::games {

namespace {

// Where the end record may lie (behind a comment of up to 64 KiB): small directories come with it, a longer one
// costs one more request. Asking for more would cost every update those bytes.
constexpr std::uint64_t kEndAsked = 22 + 0xffff;
// An index is held in memory: one of this size lists hundreds of thousands of files.
constexpr std::uint64_t kMostInMemory = 256ull * 1024 * 1024;

const std::string kChangedMeanwhile =
    "Le fichier du jeu a changé sur le serveur pendant la lecture de son index : réessayez.";

/** A validator in quotes is an ETag; anything else is the date the server gave. */
void ask_unless(net::GetOptions& options, const std::string& validator) {
  // Without a validator the request stays unconditional, so no 304 is to be expected.
  if (validator.empty()) return;
  // A weak ETag (W/ in front of the quotes) goes the same way, since If-None-Match compares
  // weakly.
  if (validator.front() == '"' || validator.rfind("W/", 0) == 0) {
    options.if_none_match = validator;
  } else {
    options.if_modified_since = validator;
  }
}

// One answer: its head, and its body in memory when it is the part asked for.
class Collector final : public net::ResponseReceiver {
 public:
  explicit Collector(bool body_wanted) : body_wanted_(body_wanted) {}

  // Decides from the status whether a body is wanted. Returning an error is how the transfer is
  // ended early; stopped_after_head_ lets get() tell that deliberate end from a real failure.
  Result<void> head(const net::ResponseHead& head) override {
    head_ = head;
    seen_ = true;
    // A 304 has no body and is a good answer here, so it is accepted before the status is judged.
    if (head.status == 304) return success();
    if (judge_status(head.status) != StatusVerdict::kBody)
      return make_error(status_failure_message(head.status, false));
    // The whole file: its head says all there is to learn here, its body is not for us.
    if (head.status != 206 || !body_wanted_) {
      stopped_after_head_ = true;
      return make_error("head only");
    }
    return success();
  }
  Result<void> chunk(std::string_view data) override {
    // Checked before appending, so the body held in memory never grows past the limit, whatever
    // length the head announced.
    if (body_.size() + data.size() > kMostInMemory) return make_error("the archive's index is too large");
    body_.append(data);
    return success();
  }

  bool seen() const { return seen_; }
  bool stopped_after_head() const { return stopped_after_head_; }
  const net::ResponseHead& head() const { return head_; }
  std::string& body() { return body_; }

 private:
  const bool body_wanted_;
  bool seen_ = false;
  bool stopped_after_head_ = false;
  net::ResponseHead head_;
  std::string body_;
};

// Runs one request with the stop signal and stall limit filled in. Success means either a complete
// answer or a deliberate stop after the head, so callers must look at the collector to know which.
Result<void> get(std::string_view url, Collector& collector, net::GetOptions options, const std::function<bool()>& stop,
                 std::chrono::seconds stall_timeout) {
  options.cancelled = stop;
  options.stall_timeout = stall_timeout;
  net::GetFailure failure = net::GetFailure::kNone;
  Result<void> got = net::https_get(url, collector, options, &failure);
  // Must come before `got` is looked at: otherwise the collector's own "head only" error would
  // pass for a failed request.
  if (collector.stopped_after_head()) return success();
  if (failure == net::GetFailure::kCancelled) return make_error("cancelled");
  return got;
}

RemoteIndex index_of_head(const net::ResponseHead& head, RemoteIndex::Answer answer) {
  RemoteIndex index;
  index.answer = answer;
  // For a partial answer Content-Length counts the part alone. The last 65557 bytes of a
  // 1000000-byte file come with a length of 65557, and only Content-Range gives the 1000000.
  index.total = head.has_content_range ? head.complete_length : head.content_length;
  index.validator = head.strong_validator();
  return index;
}

/** A 304: the file named by the validator sent along is still the one served (its name, when the head gives none). */
RemoteIndex unchanged(const net::ResponseHead& head, const RemoteIndexRequest& request) {
  RemoteIndex index = index_of_head(head, RemoteIndex::Answer::kUnchanged);
  if (index.validator.empty()) index.validator = request.unless_validator;
  return index;
}

}  // namespace

RemoteArchive::RemoteArchive(std::string url, std::uint64_t total, std::string validator, std::uint64_t tail_start,
                             std::string tail, std::function<bool()> stop, std::chrono::seconds stall_timeout)
    : url_(std::move(url)),
      total_(total),
      validator_(std::move(validator)),
      stop_(std::move(stop)),
      stall_timeout_(stall_timeout) {
  // The end already received becomes the first piece, so reads that fall inside it cost no
  // request.
  pieces_.push_back({tail_start, std::move(tail)});
}

// Pieces already in memory stay and are still searched first. The spans must be listed in the
// order their bytes lie in the file, because read_at derives file positions from that order.
void RemoteArchive::use_fetched(std::filesystem::path file, std::vector<ByteSpan> spans) {
  std::lock_guard lock(mutex_);
  fetching_ = false;
  file_ = std::move(file);
  spans_ = std::move(spans);
}

Result<void> RemoteArchive::read_at(std::uint64_t offset, std::span<std::uint8_t> bytes) {
  const std::uint64_t length = bytes.size();
  // Compared by subtraction so that a huge offset or length cannot wrap around; after this check
  // offset + length is at most total_, and the sums below are sound.
  if (offset > total_ || length > total_ - offset) return make_error("read past the archive's end");
  // Held during a fetch too, so another thread's read waits for the request to finish.
  std::lock_guard lock(mutex_);
  // The first pass may end in a fetch, which adds a piece with exactly the bytes asked for; the
  // second pass then finds it.
  for (int attempt = 0; attempt < 2; ++attempt) {
    for (const Piece& piece : pieces_) {
      // A read must lie wholly in one piece. With a tail starting at 934443, a read of 100000
      // bytes at 900000 does not match and is fetched whole, overlap included.
      if (offset >= piece.start && offset + length <= piece.start + piece.bytes.size()) {
        std::memcpy(bytes.data(), piece.bytes.data() + (offset - piece.start), length);
        return success();
      }
    }
    // Where the current span starts in the local file, that is, the summed sizes of the spans
    // before it. With spans 100-300 and 1000-1500 (ends excluded), offset 1200 is read at 200 +
    // 200 = 400.
    std::uint64_t in_file = 0;
    for (const ByteSpan& span : spans_) {
      if (offset >= span.begin && offset + length <= span.end) {
        std::ifstream file(file_, std::ios::binary);
        file.seekg(static_cast<std::streamoff>(in_file + (offset - span.begin)));
        file.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(length));
        // A file that could not be opened also ends here, as nothing was read from it.
        if (static_cast<std::uint64_t>(file.gcount()) != length) return make_error("the fetched parts ended early");
        return success();
      }
      in_file += span.size();
    }
    // After use_fetched a miss is an error, never a new request.
    if (!fetching_) return make_error("bytes of the archive that were not fetched were asked for");
    if (attempt == 0) {
      if (Result<void> fetched = fetch(offset, length); !fetched) return fetched;
    }
  }
  return make_error("bytes of the archive that were not fetched were asked for");
}

Result<void> RemoteArchive::fetch(std::uint64_t offset, std::uint64_t length) {
  // An empty range cannot be expressed with an inclusive last byte. An empty piece at this offset
  // lets the second pass of read_at succeed without a request.
  if (length == 0) {
    pieces_.push_back({offset, {}});
    return success();
  }
  if (length > kMostInMemory) return make_error("the archive's index is too large");
  net::GetOptions options;
  options.span = true;
  options.span_first = offset;
  // The last byte is inclusive: 50 bytes at 1000 are 1000 to 1049.
  options.span_last = offset + length - 1;
  // With If-Range the server sends the part only while the file is still the one the validator
  // names, and the whole file otherwise; pieces of two versions must not be mixed.
  options.if_range = validator_;
  Collector collector(true);
  if (Result<void> got = get(url_, collector, options, stop_, stall_timeout_); !got) return got;
  const net::ResponseHead& head = collector.head();
  if (collector.stopped_after_head() || head.status != 206) return make_error(kChangedMeanwhile);
  // A piece is trusted to hold the bytes at its offset, so a part that starts elsewhere or has
  // another length is refused before it is stored.
  if (!head.has_content_range || head.range_start != offset || collector.body().size() != length)
    return make_error("Le serveur a envoyé une partie du fichier qui n'était pas demandée : réessayez plus tard.");
  pieces_.push_back({offset, std::move(collector.body())});
  return success();
}

Result<RemoteIndex> read_remote_index(std::string_view url, const RemoteIndexRequest& request) {
  net::GetOptions options;
  // Asks for a suffix, as the length is not known yet; a file shorter than this can come whole, as
  // a part starting at 0.
  options.suffix_length = kEndAsked;
  ask_unless(options, request.unless_validator);
  Collector collector(true);
  if (Result<void> got = get(url, collector, options, request.stop, request.stall_timeout); !got) return got.error();
  const net::ResponseHead& head = collector.head();
  if (head.status == 304) return unchanged(head, request);
  if (collector.stopped_after_head()) return index_of_head(head, RemoteIndex::Answer::kWhole);
  const std::uint64_t total = head.complete_length;
  // The start is compared with the total first, so that the subtraction cannot wrap. The part must
  // reach the file's very end.
  if (!head.has_content_range || total == 0 || head.range_start > total ||
      collector.body().size() != total - head.range_start)
    return make_error("Le serveur a envoyé une partie du fichier qui n'était pas demandée : réessayez plus tard.");

  RemoteIndex index = index_of_head(head, RemoteIndex::Answer::kIndex);
  auto source = std::make_unique<RemoteArchive>(std::string(url), total, index.validator, head.range_start,
                                                std::move(collector.body()), request.stop, request.stall_timeout);
  // Taken before ownership moves into the reader; the pointer is valid only as long as that reader
  // keeps the source.
  index.source = source.get();
  // Opening reads through read_at, so a directory that starts before the tail is fetched here,
  // under the same stop signal and stall limit.
  Result<archive::ZipReader> reader = archive::ZipReader::open_source(std::move(source), log::address_without_query(url));
  if (!reader) return reader.error();
  index.reader.emplace(std::move(*reader));
  return index;
}

Result<RemoteIndex> read_remote_head(std::string_view url, const RemoteIndexRequest& request) {
  net::GetOptions options;
  ask_unless(options, request.unless_validator);
  // With no body wanted, any accepted status other than 304 stops after its head, and no range is
  // asked for, so the length is that of the whole file.
  Collector collector(false);
  if (Result<void> got = get(url, collector, options, request.stop, request.stall_timeout); !got) return got.error();
  const net::ResponseHead& head = collector.head();
  if (head.status == 304) return unchanged(head, request);
  return index_of_head(head, RemoteIndex::Answer::kWhole);
}

}  // namespace vh::games
