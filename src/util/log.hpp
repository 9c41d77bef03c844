// The diagnostics log: one line per event, each with its UTC time, written by a thread of its own.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace vh::log {

struct Rotation {
  /** A file that would grow past this many bytes is moved aside first ("launcher.log.1", ...). */
  std::uint64_t max_bytes = 1024 * 1024;
  /** Files kept, the current one included. */
  int kept_files = 3;
};

/**
 * Appends lines to one file from any thread. `write` only queues the line: the disk is touched by the
 * writer's own thread, so a slow, full or unwritable disk never holds up a caller; lines it cannot write are
 * lost, nothing else happens.
 */
class Writer {
 public:
  explicit Writer(std::filesystem::path file, Rotation rotation = {});
  /** Writes what is queued, then stops the thread. */
  ~Writer();
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;

  /** Queues one event, stamped with the current UTC time; web addresses lose their query and user part. */
  void write(std::string_view event);
  /** Waits, at most `limit`, until every line queued before this call is written or given up. */
  void flush(std::chrono::milliseconds limit = std::chrono::seconds(2));

 private:
  void run();
  void write_batch(std::deque<std::string>& lines);
  bool open_for(std::size_t next_line);

  std::filesystem::path file_;
  Rotation rotation_;
  std::ofstream out_;
  std::uint64_t size_ = 0;

  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable written_;
  std::deque<std::string> queued_;
  std::uint64_t queued_count_ = 0;   // lines ever queued
  std::uint64_t done_count_ = 0;     // lines ever written or given up
  std::uint64_t dropped_ = 0;        // lines refused because the queue was full
  bool stopping_ = false;
  std::thread thread_;
};

/** Starts the process's log at `file` (once; later calls change nothing). */
void start(const std::filesystem::path& file);
/** Writes one event to the process's log; does nothing before `start`. Any thread; never waits for the disk. */
void line(std::string_view event);
/** Writes what is queued (bounded wait): before the process ends. */
void flush();

/** "2026-12-16T14:20:01.123Z" */
std::string utc_timestamp(std::chrono::system_clock::time_point time);
/**
 * The text fit for the log: every web address without its user information, query and fragment, and line
 * breaks and other control characters turned into spaces, so one event stays one line.
 */
std::string redact(std::string_view text);
/** A web address reduced to scheme, host and path (what `redact` keeps of it). */
std::string address_without_query(std::string_view url);

}  // namespace vh::log
