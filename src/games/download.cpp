// Downloading one file to disk with progress events, retries after dropped connections, and resuming.
#include "games/download.hpp"

#include <cerrno>
#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>

#include <nlohmann/json.hpp>

#include "games/http_status.hpp"
#include "net/https_get.hpp"
#include "util/log.hpp"

namespace vh::games {

namespace {

namespace fs = std::filesystem;

// Chunks arrive a TLS record at a time; gathering them before they reach the disk keeps the write
// calls few without ever holding more than this much of the body.
constexpr std::size_t kFileBufferSize = 1024 * 1024;

// A server that keeps answering a range request with a range we cannot use is asked for the whole file;
// this bounds how often, so such a server cannot keep us going round.
constexpr int kMaxRestarts = 2;

Error errno_error(int error, const fs::path& path) {
  if (error != 0) return make_error(std::generic_category().message(error));
  return make_error("cannot write " + path.string());
}

// Writes one response's body to the target, continuing the bytes already there when the answer is the
// requested range of the same file; tells the page about every chunk.
class FileWriter final : public net::ResponseReceiver {
 public:
  FileWriter(const fs::path& target, const ResumePoint& resume, EventSink& events, const DownloadSettings& settings)
      : target_(target), resume_(resume), events_(events), settings_(settings) {}

  Result<void> head(const net::ResponseHead& head) override {
    head_seen_ = true;
    status_ = head.status;
    // Nothing of an answer that is not the file (an error page, a refusal) reaches the disk.
    switch (judge_status(head.status)) {
      case StatusVerdict::kRetry:
        busy_ = true;
        return make_error(status_failure_message(head.status, true));
      case StatusVerdict::kFail:
        // The part asked for is past the end: the file changed length since.
        if (head.status == 416 && resume_.offset > 0) return restart();
        return make_error(status_failure_message(head.status, false));
      case StatusVerdict::kBody: break;
    }
    if (head.status == 206) {
      const std::string validator = head.strong_validator();
      const bool same_file = resume_.offset > 0 && head.has_content_range && head.range_start == resume_.offset &&
                             (head.complete_length == 0 || head.complete_length == resume_.total) &&
                             (validator.empty() || validator == resume_.validator);
      if (!same_file) {
        if (resume_.offset > 0) return restart();
        return make_error("Le serveur a envoyé une partie du fichier qui n'était pas demandée : réessayez plus tard.");
      }
      offset_ = resume_.offset;
      total_ = resume_.total;
      validator_ = resume_.validator;
      resumable_ = true;
    } else if (head.status != 200) {
      return make_error(status_failure_message(head.status, false));
    }
    if (offset_ == 0) {
      total_ = head.content_length;
      validator_ = head.strong_validator();
      resumable_ = total_ > 0 && !validator_.empty() && head.accepts_ranges;
    }

    const fs::path folder = target_.parent_path();
    if (total_ > offset_) {
      if (auto room = require_free_space(settings_.free_space, folder, total_ - offset_, "le téléchargement");
          !room) {
        no_space_ = true;
        return room;
      }
    }
    std::error_code error;
    fs::create_directories(folder, error);
    if (error) return make_error(error.message());
    buffer_ = std::make_unique<char[]>(kFileBufferSize);
    // The stream's own buffer would be bypassed by chunk-sized writes anyway; ours gathers them.
    file_.rdbuf()->pubsetbuf(nullptr, 0);
    errno = 0;
    if (offset_ > 0) {
      fs::resize_file(target_, offset_, error);
      if (error) return make_error(error.message());
      file_.open(target_, std::ios::binary | std::ios::out | std::ios::app);
    } else {
      file_.open(target_, std::ios::binary | std::ios::out | std::ios::trunc);
    }
    if (!file_.is_open()) return errno_error(errno, target_);
    body_began_ = true;
    if (settings_.body_begins) settings_.body_begins(resume_point());
    on_disk_ = offset_;
    if (settings_.watcher) settings_.watcher->body_begins(offset_, total_, head.strong_validator());
    progress_payload_ = settings_.event_fields;
    progress_payload_["progress"] = offset_;
    progress_payload_["total"] = total_;
    return success();
  }

  Result<void> chunk(std::string_view data) override {
    if (buffered_ + data.size() > kFileBufferSize) {
      if (Result<void> flushed = flush(); !flushed) return flushed;
    }
    if (data.size() >= kFileBufferSize) {
      if (Result<void> written = write(data); !written) return written;
    } else {
      std::memcpy(buffer_.get() + buffered_, data.data(), data.size());
      buffered_ += data.size();
    }
    received_ += data.size();
    progress_payload_["progress"] = offset_ + received_;
    events_.emit("download-progress", progress_payload_);
    return success();
  }

  /** Flushes and closes the file; the data is only known to be written once this succeeded. */
  Result<void> close() {
    if (!file_.is_open()) return success();
    Result<void> flushed = flush();
    errno = 0;
    file_.close();
    if (!flushed) return flushed;
    if (file_.fail()) return errno_error(errno, target_);
    return success();
  }

  bool head_seen() const { return head_seen_; }
  /** The answer's body reached the file. */
  bool body_began() const { return body_began_; }
  /** The server answered 408, 429 or 5xx: worth asking again. */
  bool busy() const { return busy_; }
  int status() const { return status_; }
  /** Where this response's body began in the file: above 0 when it continued an earlier part. */
  std::uint64_t resumed_at() const { return offset_; }
  bool restart_requested() const { return restart_; }
  bool no_space() const { return no_space_; }
  bool resumable() const { return resumable_; }
  std::uint64_t total() const { return total_; }
  std::uint64_t on_disk() const { return offset_ + received_; }
  const std::string& validator() const { return validator_; }
  ResumePoint resume_point() const {
    if (!resumable_) return {};
    return {on_disk(), validator_, total_};
  }

 private:
  Result<void> restart() {
    restart_ = true;
    return make_error("the server did not send the part asked for");
  }

  Result<void> flush() {
    const std::size_t count = buffered_;
    buffered_ = 0;
    return write(std::string_view(buffer_.get(), count));
  }

  Result<void> write(std::string_view data) {
    if (data.empty()) return success();
    errno = 0;
    file_.write(data.data(), static_cast<std::streamsize>(data.size()));
    if (!file_) return errno_error(errno, target_);
    if (settings_.watcher) {
      // Without a stream buffer of its own the file has the bytes once write returns.
      on_disk_ += data.size();
      settings_.watcher->written(on_disk_);
    }
    return success();
  }

  const fs::path& target_;
  ResumePoint resume_;
  EventSink& events_;
  const DownloadSettings& settings_;
  bool head_seen_ = false;
  bool body_began_ = false;
  bool busy_ = false;
  int status_ = 0;
  bool restart_ = false;
  bool no_space_ = false;
  bool resumable_ = false;
  std::uint64_t offset_ = 0;
  std::uint64_t total_ = 0;
  std::string validator_;
  std::unique_ptr<char[]> buffer_;
  std::size_t buffered_ = 0;
  std::ofstream file_;
  std::uint64_t received_ = 0;
  std::uint64_t on_disk_ = 0;
  // Reused for every chunk: only the count changes, so no payload is rebuilt per chunk.
  nlohmann::json progress_payload_;
};

// What the log says of a download once it ends.
struct DownloadFacts {
  int status = 0;
  std::uint64_t bytes = 0;
  std::size_t retries = 0;
  bool resumed = false;
};

const char* end_name(DownloadEnd end) {
  switch (end) {
    case DownloadEnd::kDone: return "done";
    case DownloadEnd::kCancelled: return "cancelled";
    case DownloadEnd::kNoSpace: return "no space";
    case DownloadEnd::kFailed: break;
  }
  return "failed";
}

DownloadOutcome download_attempts(std::string_view url, const fs::path& target, EventSink& events,
                                  const DownloadSettings& settings, DownloadFacts& facts);

}  // namespace

bool pause_before_retry(const DownloadSettings& settings, EventSink& events, std::size_t retries) {
  const auto stopped = [&] {
    return (settings.cancel && settings.cancel->cancelled()) || (settings.abort && settings.abort->cancelled());
  };
  const auto delay = settings.retry_delays.at(retries - 1);
  nlohmann::json retry = settings.event_fields;
  retry["attempt"] = retries;
  retry["attempts"] = settings.retry_delays.size();
  retry["delayMs"] = static_cast<std::uint64_t>(delay.count());
  events.emit("download-retry", retry);
  // In short steps, so that either reason to stop ends the pause within a fraction of a second.
  for (auto waited = std::chrono::milliseconds(0); waited < delay;) {
    const auto step = std::min<std::chrono::milliseconds>(delay - waited, std::chrono::milliseconds(100));
    if (settings.cancel ? settings.cancel->wait_for(step) : (std::this_thread::sleep_for(step), false)) break;
    waited += step;
    if (stopped()) break;
  }
  return stopped();
}

DownloadOutcome download_to_file(std::string_view url, const fs::path& target, EventSink& events,
                                 const DownloadSettings& settings) {
  DownloadFacts facts;
  DownloadOutcome outcome = download_attempts(url, target, events, settings, facts);
  std::string line = "download " + log::address_without_query(url) + ": " + end_name(outcome.end) +
                     ", status " + std::to_string(facts.status) + ", " + std::to_string(facts.bytes) +
                     " bytes on disk, " + std::to_string(facts.retries) + " retries" + (facts.resumed ? ", resumed" : "");
  if (outcome.end != DownloadEnd::kDone) line += ": " + outcome.error.message;
  log::line(line);
  return outcome;
}

namespace {

DownloadOutcome download_attempts(std::string_view url, const fs::path& target, EventSink& events,
                                  const DownloadSettings& settings, DownloadFacts& facts) {
  const auto cancelled = [&] {
    return (settings.cancel && settings.cancel->cancelled()) || (settings.abort && settings.abort->cancelled());
  };
  ResumePoint resume = settings.resume;
  std::size_t retries = 0;
  int restarts = 0;
  bool body_began = false;
  for (;;) {
    if (cancelled()) return {DownloadEnd::kCancelled, make_error("cancelled"), body_began, {}, 0};
    FileWriter writer(target, resume, events, settings);
    net::GetOptions options;
    options.range_start = resume.offset;
    options.if_range = resume.validator;
    options.stall_timeout = settings.stall_timeout;
    if (settings.cancel || settings.abort) options.cancelled = cancelled;
    net::GetFailure failure = net::GetFailure::kNone;
    Result<void> got = net::https_get(url, writer, options, &failure);
    Result<void> closed = writer.close();
    if (writer.head_seen()) {
      facts.status = writer.status();
      facts.bytes = writer.on_disk();
      facts.resumed = facts.resumed || writer.resumed_at() > 0;
    }
    facts.retries = retries;
    body_began = body_began || writer.body_began();
    const auto ended = [&](DownloadEnd end, Error error) { return DownloadOutcome{end, std::move(error), body_began, {}, 0}; };

    if (writer.restart_requested() && restarts < kMaxRestarts) {
      ++restarts;
      resume = {};
      continue;
    }
    if (cancelled() || failure == net::GetFailure::kCancelled) return ended(DownloadEnd::kCancelled, make_error("cancelled"));
    if (writer.no_space()) return ended(DownloadEnd::kNoSpace, got.error());
    if (got && !closed) return ended(DownloadEnd::kFailed, closed.error());
    if (got && writer.total() > 0 && writer.on_disk() != writer.total()) {
      // A body that ends early without the connection saying so is as good as a dropped one.
      got = make_error("the download ended after " + std::to_string(writer.on_disk()) + " of " +
                       std::to_string(writer.total()) + " bytes");
      failure = net::GetFailure::kConnection;
    }
    if (got) {
      DownloadOutcome done = ended(DownloadEnd::kDone, Error{});
      done.validator = writer.validator();
      done.total = writer.total() > 0 ? writer.total() : writer.on_disk();
      return done;
    }
    // A server that cannot answer now is asked again like a dropped connection; the part on disk stays.
    if (writer.busy()) failure = net::GetFailure::kConnection;
    if (failure != net::GetFailure::kConnection || retries >= settings.retry_delays.size())
      return ended(DownloadEnd::kFailed, got.error());

    // Only a body that began moves the point a new try picks up from.
    if (writer.body_began()) resume = writer.resume_point();
    if (pause_before_retry(settings, events, ++retries)) return ended(DownloadEnd::kCancelled, make_error("cancelled"));
  }
}

}  // namespace

}  // namespace vh::games
