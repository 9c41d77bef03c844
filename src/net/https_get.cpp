// HTTPS GET through libcurl: one easy handle per call, blocking on the calling thread.
#include "net/https_get.hpp"

#include <curl/curl.h>

#include <charconv>
#include <memory>
#include <optional>
#include <string>

namespace vh::net {

namespace {

// Bigger receive buffers let libcurl hand over more per callback when the connection delivers faster
// than we write; TLS still caps one read at a record, so this mostly saves loop turns.
constexpr long kReceiveBufferSize = 512 * 1024;

// Redirect loops must end; libcurl's own default would follow them without bound.
constexpr long kMaxRedirects = 20;

// libcurl's global set-up is not safe to race with itself; a function-local static runs it exactly once,
// whichever download thread gets here first.
CURLcode global_init_result() {
  static const CURLcode result = curl_global_init(CURL_GLOBAL_DEFAULT);
  return result;
}

struct EasyDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct UrlDeleter {
  void operator()(CURLU* handle) const { curl_url_cleanup(handle); }
};

char lower_ascii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool starts_with_ci(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i)
    if (lower_ascii(text[i]) != prefix[i]) return false;
  return true;
}

std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n'))
    text.remove_suffix(1);
  return text;
}

// Follows the header lines of every response libcurl reads (redirects and interim ones included) and
// tells the receiver about the one whose body is going to be delivered.
class Transfer {
 public:
  explicit Transfer(ResponseReceiver& receiver) : receiver_(receiver) {}

  bool on_header_line(std::string_view line) {
    if (head_delivered_) return true;  // trailers of a chunked body
    if (starts_with_ci(line, "http/")) {
      status_ = parse_status(line);
      content_length_ = 0;
      has_location_ = false;
      return true;
    }
    if (starts_with_ci(line, "content-length:")) {
      const std::string_view value = trim(line.substr(15));
      std::uint64_t length = 0;
      const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), length);
      content_length_ = (error == std::errc() && end == value.data() + value.size()) ? length : 0;
      return true;
    }
    if (starts_with_ci(line, "location:")) {
      has_location_ = !trim(line.substr(9)).empty();
      return true;
    }
    if (!trim(line).empty()) return true;
    // End of one response head. Interim answers and the redirects libcurl is about to follow carry no body
    // for us; anything else is the response whose body we keep, whatever its status.
    if (status_ >= 100 && status_ < 200) return true;
    if (status_ >= 300 && status_ < 400 && has_location_) return true;
    return deliver_head();
  }

  bool on_body(std::string_view data) {
    if (!head_delivered_ && !deliver_head()) return false;
    Result<void> result = receiver_.chunk(data);
    if (!result) {
      receiver_error_ = result.error();
      return false;
    }
    return true;
  }

  // A transfer that ends without any head line reaching us (an empty answer) still has a head.
  bool finish() { return head_delivered_ || deliver_head(); }

  const std::optional<Error>& receiver_error() const { return receiver_error_; }

 private:
  static int parse_status(std::string_view line) {
    const auto space = line.find(' ');
    if (space == std::string_view::npos) return 0;
    const std::string_view rest = line.substr(space + 1);
    int status = 0;
    std::from_chars(rest.data(), rest.data() + rest.size(), status);
    return status;
  }

  bool deliver_head() {
    head_delivered_ = true;
    Result<void> result = receiver_.head(content_length_);
    if (!result) {
      receiver_error_ = result.error();
      return false;
    }
    return true;
  }

  ResponseReceiver& receiver_;
  int status_ = 0;
  std::uint64_t content_length_ = 0;
  bool has_location_ = false;
  bool head_delivered_ = false;
  std::optional<Error> receiver_error_;
};

size_t header_callback(char* data, size_t size, size_t count, void* user) {
  const size_t length = size * count;
  return static_cast<Transfer*>(user)->on_header_line(std::string_view(data, length)) ? length : 0;
}

size_t body_callback(char* data, size_t size, size_t count, void* user) {
  const size_t length = size * count;
  return static_cast<Transfer*>(user)->on_body(std::string_view(data, length)) ? length : 0;
}

}  // namespace

bool is_https_url(std::string_view url) {
  if (global_init_result() != CURLE_OK || url.find('\0') != std::string_view::npos) return false;
  std::unique_ptr<CURLU, UrlDeleter> parsed(curl_url());
  if (!parsed) return false;
  const std::string text(url);
  if (curl_url_set(parsed.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK) return false;
  char* scheme = nullptr;
  if (curl_url_get(parsed.get(), CURLUPART_SCHEME, &scheme, 0) != CURLUE_OK) return false;
  const bool https = std::string_view(scheme) == "https";
  curl_free(scheme);
  return https;
}

Result<void> https_get(std::string_view url, ResponseReceiver& receiver) {
  if (const CURLcode init = global_init_result(); init != CURLE_OK) return make_error(curl_easy_strerror(init));
  if (url.find('\0') != std::string_view::npos) return make_error(curl_easy_strerror(CURLE_URL_MALFORMAT));

  std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
  if (!easy) return make_error(curl_easy_strerror(CURLE_FAILED_INIT));

  const std::string url_text(url);
  char error_buffer[CURL_ERROR_SIZE] = {};
  Transfer transfer(receiver);
  CURL* handle = easy.get();

  curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, error_buffer);
  curl_easy_setopt(handle, CURLOPT_URL, url_text.c_str());
  // Every hop, the first and each redirect, stays on https: what arrives may be run as a program.
  curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(handle, CURLOPT_MAXREDIRS, kMaxRedirects);
  // Several downloads run on their own threads; signals would reach an arbitrary one of them.
  curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(handle, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  curl_easy_setopt(handle, CURLOPT_BUFFERSIZE, kReceiveBufferSize);
  curl_easy_setopt(handle, CURLOPT_USERAGENT, "Varnholt-Launcher/0.1.0");
  curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, header_callback);
  curl_easy_setopt(handle, CURLOPT_HEADERDATA, &transfer);
  curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, body_callback);
  curl_easy_setopt(handle, CURLOPT_WRITEDATA, &transfer);

  const CURLcode code = curl_easy_perform(handle);
  if (transfer.receiver_error()) return *transfer.receiver_error();
  if (code != CURLE_OK)
    return make_error(error_buffer[0] != '\0' ? std::string(error_buffer) : std::string(curl_easy_strerror(code)));
  if (!transfer.finish()) return *transfer.receiver_error();
  return success();
}

}  // namespace vh::net
