// HTTPS GET (libcurl on Linux, WinHTTP on Windows), handing the final response's head and each body chunk to a receiver.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "util/result.hpp"

namespace vh::net {

/** True when `url` is an absolute URL whose scheme is https (in any letter case). */
bool is_https_url(std::string_view url);

/** What the head of the response that delivers the body says (redirects and interim answers left out). */
struct ResponseHead {
  int status = 0;
  /** The announced Content-Length, 0 when none was announced. */
  std::uint64_t content_length = 0;
  /** "Accept-Ranges: bytes" was announced. */
  bool accepts_ranges = false;
  /** A 206 answer's Content-Range: the first byte sent and the whole file's length (0 when "*"). */
  bool has_content_range = false;
  std::uint64_t range_start = 0;
  std::uint64_t complete_length = 0;
  /** The validators, as sent (an ETag keeps its quotes and any "W/"); empty when absent. */
  std::string etag;
  std::string last_modified;

  /**
   * What names this file for If-Range: the ETag unless it is weak (a weak one may stay the same while the bytes
   * change), else the Last-Modified date; empty for neither.
   */
  std::string strong_validator() const {
    if (!etag.empty() && etag.rfind("W/", 0) != 0) return etag;
    return last_modified;
  }
};

/** What a download does with the response; an error from either call stops the transfer with that error. */
class ResponseReceiver {
 public:
  virtual ~ResponseReceiver() = default;
  /** The head of the response that will deliver the body has arrived. */
  virtual Result<void> head(const ResponseHead& head) = 0;
  /** One piece of the body, as the network delivered it. */
  virtual Result<void> chunk(std::string_view data) = 0;
};

/** How one GET is made. The defaults give a plain GET without any time limit. */
struct GetOptions {
  /** Above 0: "Range: bytes=N-", asking for the body from byte N on. */
  std::uint64_t range_start = 0;
  /** Above 0 (and no range_start): "Range: bytes=-N", asking for the last N bytes only. */
  std::uint64_t suffix_length = 0;
  /** Both set (first <= last): "Range: bytes=FIRST-LAST", those bytes only (the last one included). */
  std::uint64_t span_first = 0;
  std::uint64_t span_last = 0;
  bool span = false;
  /** With a range: "If-Range" with this validator, so a changed file comes whole (200) instead of in part. */
  std::string if_range;
  /** "If-None-Match" with this ETag: the same file answers 304 with no body. */
  std::string if_none_match;
  /** "If-Modified-Since" with this date, as the server sent it: a file not changed since answers 304. */
  std::string if_modified_since;
  /** Polled at least once a second, also while nothing arrives; true stops the transfer (GetFailure::kCancelled). */
  std::function<bool()> cancelled;
  /** No body byte for this long, once connected, fails the transfer as a connection failure. 0: wait forever. */
  std::chrono::seconds stall_timeout{0};
};

/** Why a GET failed, so that a caller can tell a dropped connection, worth another try, from the rest. */
enum class GetFailure {
  kNone,
  /** Connecting, resolving, a connection cut or reset, a stalled or short body: may work a moment later. */
  kConnection,
  /** GetOptions::cancelled said so. */
  kCancelled,
  /** The receiver's own error, TLS and certificate failures, refused redirects, bad addresses. */
  kOther,
};

/**
 * GETs `url` and blocks the calling thread until the body has ended. Redirects are followed (to https
 * only), and the peer is checked against the system's trust store alone. The response status is not
 * examined. Each call owns its own connection state, so calls on different threads share nothing and
 * never wait for each other.
 *
 * Fails with the client's own description of a connection, TLS, protocol or body-read failure, or with
 * the receiver's error when the receiver stopped the transfer; `failure` (when given) says which kind.
 */
Result<void> https_get(std::string_view url, ResponseReceiver& receiver, const GetOptions& options = {},
                       GetFailure* failure = nullptr);

}  // namespace vh::net
