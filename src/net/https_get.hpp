// HTTPS GET (libcurl on Linux, WinHTTP on Windows), handing the final response's head and each body chunk to a receiver.
#pragma once

#include <cstdint>
#include <string_view>

#include "util/result.hpp"

namespace vh::net {

/** True when `url` is an absolute URL whose scheme is https (in any letter case). */
bool is_https_url(std::string_view url);

/** What a download does with the response; an error from either call stops the transfer with that error. */
class ResponseReceiver {
 public:
  virtual ~ResponseReceiver() = default;
  /**
   * The head of the response that will deliver the body has arrived (interim responses and followed
   * redirects never reach here). `content_length` is the announced size, 0 when none was announced.
   */
  virtual Result<void> head(std::uint64_t content_length) = 0;
  /** One piece of the body, as the network delivered it. */
  virtual Result<void> chunk(std::string_view data) = 0;
};

/**
 * GETs `url` and blocks the calling thread until the body has ended. Redirects are followed (to https
 * only), there is no overall time limit, and the peer is checked against the system's trust store alone.
 * The response status is not examined. Each call owns its own connection state, so calls on different
 * threads share nothing and never wait for each other.
 *
 * Fails with the client's own description of a connection, TLS, protocol or body-read failure, or with
 * the receiver's error when the receiver stopped the transfer.
 */
Result<void> https_get(std::string_view url, ResponseReceiver& receiver);

}  // namespace vh::net
