// Range requests for an update's spans, each continued where it broke off.
#include "games/span_download.hpp"

#include <cerrno>
#include <fstream>

#include "games/http_status.hpp"
#include "games/text.hpp"
#include "net/https_get.hpp"
#include "util/log.hpp"
#include "util/text.hpp"

namespace vh::games {

namespace {

namespace fs = std::filesystem;

// Writes the body of one answer for the span's missing part, and tells the page.
class SpanWriter final : public net::ResponseReceiver {
 public:
  SpanWriter(std::ofstream& out, std::uint64_t first, std::uint64_t missing, EventSink& events, nlohmann::json& payload,
             std::uint64_t& done)
      : out_(out), first_(first), missing_(missing), events_(events), payload_(payload), done_(done) {}

  Result<void> head(const net::ResponseHead& head) override {
    // A verdict that allows another try is remembered in `busy_`, because the returned error alone
    // would not tell the retry loop that the server was merely busy.
    switch (judge_status(head.status)) {
      case StatusVerdict::kRetry:
        busy_ = true;
        return make_error(status_failure_message(head.status, true));
      case StatusVerdict::kFail: return make_error(status_failure_message(head.status, false));
      case StatusVerdict::kBody: break;
    }
    // With If-Range, a server whose file no longer matches the validator answers 200 and sends it
    // whole. Those bytes don't belong at this place in the output, so only 206 passes.
    if (head.status != 206) return make_error(std::string(kArchiveChangedMeanwhile));
    // The output is written in sequence without seeking, so a part starting anywhere but at
    // `first_` would shift everything after it.
    if (!head.has_content_range || head.range_start != first_)
      return make_error("Le serveur a envoyé une partie du fichier qui n'était pas demandée : réessayez plus tard.");
    return success();
  }

  Result<void> chunk(std::string_view data) override {
    // `written_` never exceeds `missing_`, so the subtraction cannot wrap. With 100 bytes missing
    // and 60 written, a chunk of 40 passes and one of 41 is refused whole, before any of it is
    // written.
    if (data.size() > missing_ - written_) return make_error("Le serveur a envoyé plus que la partie demandée.");
    // Cleared so that a failed write doesn't report the cause of some earlier error.
    errno = 0;
    out_.write(data.data(), static_cast<std::streamsize>(data.size()));
    if (!out_) return make_error(errno ? errno_text(errno) : std::string("write failed"));
    // `written_` counts this request only, while `done_` belongs to the caller and runs on across
    // spans and retries, so the progress never falls back.
    written_ += data.size();
    done_ += data.size();
    payload_["progress"] = done_;
    events_.emit("download-progress", payload_);
    return success();
  }

  bool busy() const { return busy_; }
  std::uint64_t written() const { return written_; }

 private:
  std::ofstream& out_;
  const std::uint64_t first_;
  const std::uint64_t missing_;
  EventSink& events_;
  nlohmann::json& payload_;
  std::uint64_t& done_;
  std::uint64_t written_ = 0;
  bool busy_ = false;
};

}  // namespace

DownloadOutcome download_spans(std::string_view url, const std::string& validator, const std::vector<ByteSpan>& spans,
                               const fs::path& file, EventSink& events, const DownloadSettings& settings) {
  const auto cancelled = [&] {
    return (settings.cancel && settings.cancel->cancelled()) || (settings.abort && settings.abort->cancelled());
  };
  const std::uint64_t total = spans_size(spans);
  std::uint64_t done = 0;
  // Shared by all spans and never reset: with three delays, two failures in one span leave a
  // single retry for the rest of the download.
  std::size_t retries = 0;
  bool body_began = false;
  // Every return goes through here. The counters are captured by reference, so the log line and
  // the outcome show their values at that moment.
  const auto ended = [&](DownloadEnd end, Error error) {
    log::line("update parts " + log::address_without_query(url) + ": " + std::to_string(spans.size()) + " spans, " +
              std::to_string(done) + " of " + std::to_string(total) + " bytes, " + std::to_string(retries) +
              " retries" + (end == DownloadEnd::kDone ? "" : ": " + error.message));
    return DownloadOutcome{end, std::move(error), body_began, validator, total};
  };

  std::error_code error;
  fs::create_directories(file.parent_path(), error);
  if (error) return ended(DownloadEnd::kFailed, make_error(error.message()));
  // Asked before the output is opened, since opening truncates whatever the file held.
  if (Result<void> room = require_free_space(settings.free_space, file.parent_path(), total, "le téléchargement"); !room)
    return ended(DownloadEnd::kNoSpace, room.error());
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  if (!out) return ended(DownloadEnd::kFailed, make_error("cannot write " + utf8_of(file)));

  nlohmann::json payload = settings.event_fields;
  payload["progress"] = 0;
  payload["total"] = total;
  events.emit("download-progress", payload);
  for (const ByteSpan& span : spans) {
    // Bytes of this span already in the file, kept across retries. If [1000, 1500) breaks off
    // after 200 bytes, the next request asks for 1200 to 1499.
    std::uint64_t got = 0;
    while (got < span.size()) {
      if (cancelled()) return ended(DownloadEnd::kCancelled, make_error("cancelled"));
      SpanWriter writer(out, span.begin + got, span.size() - got, events, payload, done);
      net::GetOptions options;
      options.span = true;
      options.span_first = span.begin + got;
      // Spans exclude their end, but an HTTP range names its last byte.
      options.span_last = span.end - 1;
      options.if_range = validator;
      options.stall_timeout = settings.stall_timeout;
      if (settings.cancel || settings.abort) options.cancelled = cancelled;
      net::GetFailure failure = net::GetFailure::kNone;
      Result<void> result = net::https_get(url, writer, options, &failure);
      // Added even when the request failed: those bytes are in the file, and asking for them again
      // would write them twice.
      got += writer.written();
      body_began = body_began || writer.written() > 0;
      // Looked at before the result, so a cancelled transfer is neither retried nor reported as a
      // failure.
      if (cancelled() || failure == net::GetFailure::kCancelled) return ended(DownloadEnd::kCancelled, make_error("cancelled"));
      // A request can succeed and still deliver too little; it then counts as a dropped
      // connection, so the loop fetches the remainder.
      if (result && got < span.size()) {
        result = make_error("the part ended after " + std::to_string(got) + " of " + std::to_string(span.size()) + " bytes");
        failure = net::GetFailure::kConnection;
      }
      if (result) break;
      if (writer.busy()) failure = net::GetFailure::kConnection;
      if (failure != net::GetFailure::kConnection || retries >= settings.retry_delays.size())
        return ended(DownloadEnd::kFailed, result.error());
      // Raised before the call, so the first pause is number 1. A true result means the wait was
      // cancelled.
      if (pause_before_retry(settings, events, ++retries)) return ended(DownloadEnd::kCancelled, make_error("cancelled"));
    }
  }
  errno = 0;
  // Closing flushes what the stream still buffers, so a full disk may show only here; the
  // destructor would hide that failure.
  out.close();
  if (out.fail()) return ended(DownloadEnd::kFailed, make_error(errno ? errno_text(errno) : "cannot write " + utf8_of(file)));
  return ended(DownloadEnd::kDone, Error{});
}

}  // namespace vh::games
