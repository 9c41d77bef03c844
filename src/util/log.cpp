// The diagnostics log's writer thread, its rotation, and what a line may hold.
#include "util/log.hpp"

#include <atomic>
#include <cstdio>
#include <system_error>
#include <utility>

namespace vh::log {

namespace {

namespace fs = std::filesystem;

// Beyond this many lines waiting, new ones are counted and dropped: the log must never grow a caller's memory
// without bound while the disk is stuck.
constexpr std::size_t kMaxQueued = 10000;

// The cast keeps bytes from 0x80 up, as in UTF-8 letters, from comparing as negative numbers where
// char is signed; they would then end an address early.
bool ends_token(char c) {
  return c == ' ' || c == '\t' || c == '"' || c == '\'' || c == '<' || c == '>' || c == '`' ||
         static_cast<unsigned char>(c) < 0x20;
}

bool is_scheme_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' || c == '-' ||
         c == '.';
}

std::string file_with_number(const fs::path& file, int number) {
  return file.string() + "." + std::to_string(number);
}

}  // namespace

std::string utc_timestamp(std::chrono::system_clock::time_point time) {
  using namespace std::chrono;
  // Rounding down rather than toward zero keeps the time of day non-negative, even for a time
  // before 1970.
  const auto day = floor<days>(time);
  const year_month_day date{day};
  const hh_mm_ss clock{floor<milliseconds>(time - day)};
  // With a four-digit year the text takes 24 characters and the terminator.
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02d.%03dZ", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                static_cast<int>(clock.hours().count()), static_cast<int>(clock.minutes().count()),
                static_cast<int>(clock.seconds().count()), static_cast<int>(clock.subseconds().count()));
  return text;
}

std::string address_without_query(std::string_view url) {
  const std::size_t marker = url.find("://");
  // Without a scheme there is no user part to look for; the text is cut at the first `?` or `#`,
  // or kept whole when it has neither.
  if (marker == std::string_view::npos) return std::string(url.substr(0, url.find_first_of("?#")));
  const std::size_t authority = marker + 3;
  const std::size_t authority_end = std::min(url.find_first_of("/?#", authority), url.size());
  // The last `@` before the path ends the user part, so `a@b@host` leaves `host`. An `@` further
  // on, in the path, is outside the searched range and stays.
  const std::size_t at = url.substr(authority, authority_end - authority).rfind('@');
  std::string out(url.substr(0, authority));
  out += url.substr(at == std::string_view::npos ? authority : authority + at + 1,
                    authority_end - (at == std::string_view::npos ? authority : authority + at + 1));
  const std::string_view rest = url.substr(authority_end);
  out += rest.substr(0, rest.find_first_of("?#"));
  return out;
}

// Copies the text piece by piece: what lies before an address goes over as it is, the address goes
// through `address_without_query`, and `copied` marks how far the input has been used up.
std::string redact(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t copied = 0;
  for (std::size_t marker = text.find("://"); marker != std::string_view::npos; marker = text.find("://", marker + 3)) {
    if (marker < copied) continue;
    std::size_t start = marker;
    while (start > copied && is_scheme_char(text[start - 1])) --start;
    if (start == marker) continue;  // "://" with no scheme before it is no address
    std::size_t end = marker + 3;
    while (end < text.size() && !ends_token(text[end])) ++end;
    // Punctuation closing the address belongs to the sentence around it ("... game.zip?t=1: done").
    while (end > marker + 3 && std::string_view(".,;:!)]").find(text[end - 1]) != std::string_view::npos) --end;
    out.append(text.substr(copied, start - copied));
    out += address_without_query(text.substr(start, end - start));
    copied = end;
    // The loop header adds 3 before searching again, so stepping back 3 makes the search go on
    // exactly at `end`.
    marker = end > 3 ? end - 3 : end;
  }
  out.append(text.substr(copied));
  // Runs over the finished text, so control characters inside a kept address path (0x7f does not
  // end an address) are replaced too.
  for (char& c : out) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = ' ';
  }
  return out;
}

Writer::Writer(fs::path file, Rotation rotation) : file_(std::move(file)), rotation_(rotation) {
  // Started in the body, once all members are constructed, because `run` uses the mutex, the queue
  // and the conditions right away.
  thread_ = std::thread([this] { run(); });
}

Writer::~Writer() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_one();
  thread_.join();
}

void Writer::write(std::string_view event) {
  // Stamping and redacting happen before the lock to keep it short. Two threads may therefore
  // queue their lines in the other order than their stamps.
  std::string text = utc_timestamp(std::chrono::system_clock::now()) + " " + redact(event) + "\n";
  {
    std::lock_guard lock(mutex_);
    if (queued_.size() >= kMaxQueued) {
      ++dropped_;
      return;
    }
    queued_.push_back(std::move(text));
    ++queued_count_;
  }
  wake_.notify_one();
}

void Writer::flush(std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  // Taken once under the lock, so lines queued by other threads during the wait do not move the
  // goal.
  const std::uint64_t target = queued_count_;
  written_.wait_for(lock, limit, [&] { return done_count_ >= target; });
}

void Writer::run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [&] { return stopping_ || !queued_.empty(); });
    // Stopping alone does not end the loop: lines still queued are taken as one more batch first.
    if (queued_.empty() && stopping_) break;
    std::deque<std::string> batch;
    // Taking the whole queue at once leaves it empty for callers, and the lock is not needed while
    // the disk is busy. `out_` and `size_` are used by this thread alone.
    batch.swap(queued_);
    // The notice goes last because lines are refused only while the queue is full, so they came
    // after every line in this batch.
    if (dropped_ > 0) {
      batch.push_back(utc_timestamp(std::chrono::system_clock::now()) + " log: " + std::to_string(dropped_) +
                      " lines dropped while the disk fell behind\n");
      dropped_ = 0;
    }
    const std::uint64_t count = batch.size();
    lock.unlock();
    write_batch(batch);
    lock.lock();
    done_count_ += count;
    written_.notify_all();
  }
  out_.close();
}

// Makes sure the current file is open and has room for the next line, rotating first if needed.
// With the default limit of 1048576 bytes, a file of 1048500 takes a line of 76 bytes but is moved
// aside for one of 77.
bool Writer::open_for(std::size_t next_line) {
  std::error_code error;
  if (out_.is_open() && size_ + next_line <= rotation_.max_bytes) return true;
  if (!out_.is_open()) {
    fs::create_directories(file_.parent_path(), error);
    const std::uintmax_t existing = fs::file_size(file_, error);
    size_ = error ? 0 : existing;
  }
  // An empty file is not rotated, so a line longer than the limit still gets written, alone at the
  // start of a file.
  if (size_ > 0 && size_ + next_line > rotation_.max_bytes) {
    // The oldest file goes, each other moves one number up, the current one becomes ".1".
    out_.close();
    if (rotation_.kept_files <= 1) {
      fs::remove(file_, error);
    } else {
      fs::remove(file_with_number(file_, rotation_.kept_files - 1), error);
      // Goes from the highest number down so no file lands on one not yet moved. With 3 kept
      // files, ".2" is removed, ".1" becomes ".2", then the current file becomes ".1". A number
      // that does not exist yet just sets `error`, which is ignored.
      for (int number = rotation_.kept_files - 2; number >= 1; --number) {
        fs::rename(file_with_number(file_, number), file_with_number(file_, number + 1), error);
      }
      fs::rename(file_, file_with_number(file_, 1), error);
    }
    size_ = 0;
  }
  if (!out_.is_open()) {
    out_.clear();
    out_.open(file_, std::ios::binary | std::ios::app);
    if (!out_.is_open()) return false;
    // Asks the disk rather than assuming 0: if the rename failed, the old content is still there,
    // and the next line tries to rotate again.
    size_ = fs::file_size(file_, error);
    if (error) size_ = 0;
  }
  return true;
}

void Writer::write_batch(std::deque<std::string>& lines) {
  for (const std::string& text : lines) {
    if (!open_for(text.size())) return;  // no folder or no right to write: these lines are lost
    out_.write(text.data(), static_cast<std::streamsize>(text.size()));
    size_ += text.size();
  }
  // Flushed before the check, since a write error may show up only when the buffered bytes reach
  // the disk.
  out_.flush();
  if (!out_) {
    // A full disk: start again from a fresh file handle with the next batch.
    out_.close();
    out_.clear();
  }
}

namespace {
std::atomic<Writer*> process_writer{nullptr};
std::once_flag process_writer_once;
}  // namespace

void start(const fs::path& file) {
  // Never destroyed: command threads still running while the process ends may write a last line.
  std::call_once(process_writer_once, [&] { process_writer.store(new Writer(file)); });
}

void line(std::string_view event) {
  if (Writer* writer = process_writer.load()) writer->write(event);
}

void flush() {
  if (Writer* writer = process_writer.load()) writer->flush();
}

}  // namespace vh::log
