// HTTPS GET through libcurl: one easy handle per call, blocking on the calling thread.
#include "net/https_get.hpp"

#include <curl/curl.h>

#include <charconv>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "net/header_text.hpp"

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

// Follows the header lines of every response libcurl reads (redirects and interim ones included) and
// tells the receiver about the one whose body is going to be delivered.
class Transfer {
 public:
  Transfer(ResponseReceiver& receiver, const GetOptions& options) : receiver_(receiver), options_(options) {}

  bool on_header_line(std::string_view line) {
    if (head_delivered_) return true;  // trailers of a chunked body
    if (starts_with_ci(line, "http/")) {
      head_ = ResponseHead{};
      head_.status = parse_status(line);
      has_location_ = false;
      return true;
    }
    if (starts_with_ci(line, "content-length:")) {
      bool ok = false;
      head_.content_length = parse_header_number(trim_header_value(line.substr(15)), ok);
      return true;
    }
    if (starts_with_ci(line, "accept-ranges:")) {
      const std::string_view value = trim_header_value(line.substr(14));
      head_.accepts_ranges = value.size() == 5 && starts_with_ci(value, "bytes");
      return true;
    }
    if (starts_with_ci(line, "content-range:")) {
      head_.has_content_range = parse_content_range(trim_header_value(line.substr(14)), head_);
      return true;
    }
    if (starts_with_ci(line, "etag:")) {
      head_.etag = std::string(trim_header_value(line.substr(5)));
      return true;
    }
    if (starts_with_ci(line, "last-modified:")) {
      head_.last_modified = std::string(trim_header_value(line.substr(14)));
      return true;
    }
    if (starts_with_ci(line, "location:")) {
      has_location_ = !trim_header_value(line.substr(9)).empty();
      return true;
    }
    if (!trim_header_value(line).empty()) return true;
    // End of one response head. Interim answers and the redirects libcurl is about to follow carry no body
    // for us; anything else is the response whose body we keep, whatever its status.
    if (head_.status >= 100 && head_.status < 200) return true;
    if (head_.status >= 300 && head_.status < 400 && has_location_) return true;
    return deliver_head();
  }

  bool on_body(std::string_view data) {
    if (cancel_requested()) return false;
    if (!head_delivered_ && !deliver_head()) return false;
    Result<void> result = receiver_.chunk(data);
    if (!result) {
      receiver_error_ = result.error();
      return false;
    }
    return true;
  }

  // Called by libcurl about once a second even while nothing moves, and more often while data flows.
  bool cancel_requested() {
    if (!cancelled_ && options_.cancelled && options_.cancelled()) cancelled_ = true;
    return cancelled_;
  }
  bool cancelled() const { return cancelled_; }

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
    if (head_.status != 206) head_.has_content_range = false;
    Result<void> result = receiver_.head(head_);
    if (!result) {
      receiver_error_ = result.error();
      return false;
    }
    return true;
  }

  ResponseReceiver& receiver_;
  const GetOptions& options_;
  ResponseHead head_;
  bool has_location_ = false;
  bool head_delivered_ = false;
  bool cancelled_ = false;
  std::optional<Error> receiver_error_;
};

int progress_callback(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<Transfer*>(user)->cancel_requested() ? 1 : 0;
}

// Errors a dropped cable, a restarted router or a server going away give: the same request may work later.
bool is_connection_failure(CURLcode code) {
  switch (code) {
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
    case CURLE_PARTIAL_FILE:
    case CURLE_OPERATION_TIMEDOUT:
    case CURLE_GOT_NOTHING:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
      return true;
    default:
      return false;
  }
}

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

// Whether this libcurl was built with the system's hashed folder of certificates as well as its bundle (Debian's
// is: /etc/ssl/certs beside /etc/ssl/certs/ca-certificates.crt), and the folder is there.
bool trust_store_folder() {
  static const bool usable = [] {
    const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
    if (!info || info->age < CURLVERSION_SEVENTH || !info->capath) return false;
    std::error_code error;
    return std::filesystem::is_directory(info->capath, error);
  }();
  return usable;
}

// The easy handle of the calling thread, kept from one transfer to the next with its options reset: its live
// connections, TLS sessions and parsed trust store (read again, tens of milliseconds a request, by a new handle)
// serve the thread's next request. A call made while the thread's handle is in use gets a handle of its own.
class ThreadHandle {
 public:
  ThreadHandle() {
    if (!in_use_) {
      if (!kept_) kept_.reset(curl_easy_init());
      if (kept_) {
        curl_easy_reset(kept_.get());
        in_use_ = true;
        handle_ = kept_.get();
        return;
      }
    }
    own_.reset(curl_easy_init());
    handle_ = own_.get();
  }
  ~ThreadHandle() {
    if (handle_ && handle_ == kept_.get()) in_use_ = false;
  }
  ThreadHandle(const ThreadHandle&) = delete;
  ThreadHandle& operator=(const ThreadHandle&) = delete;

  explicit operator bool() const { return handle_ != nullptr; }
  CURL* get() const { return handle_; }

 private:
  static thread_local std::unique_ptr<CURL, EasyDeleter> kept_;
  static thread_local bool in_use_;
  std::unique_ptr<CURL, EasyDeleter> own_;
  CURL* handle_ = nullptr;
};

thread_local std::unique_ptr<CURL, EasyDeleter> ThreadHandle::kept_;
thread_local bool ThreadHandle::in_use_ = false;

Result<void> https_get(std::string_view url, ResponseReceiver& receiver, const GetOptions& options,
                       GetFailure* failure) {
  GetFailure ignored_failure = GetFailure::kNone;
  GetFailure& kind = failure ? *failure : ignored_failure;
  kind = GetFailure::kOther;
  if (const CURLcode init = global_init_result(); init != CURLE_OK) return make_error(curl_easy_strerror(init));
  if (url.find('\0') != std::string_view::npos) return make_error(curl_easy_strerror(CURLE_URL_MALFORMAT));

  ThreadHandle easy;
  if (!easy) return make_error(curl_easy_strerror(CURLE_FAILED_INIT));

  const std::string url_text(url);
  char error_buffer[CURL_ERROR_SIZE] = {};
  Transfer transfer(receiver, options);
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
  // The same system trust store, read the way that costs least: from its folder of certificates named by their
  // hash, OpenSSL reads only the authorities a peer's chain names, where the one-file bundle is parsed whole for
  // every new connection (some 40 ms, most of a small request's time on a fast link).
  if (trust_store_folder()) curl_easy_setopt(handle, CURLOPT_CAINFO, nullptr);
  curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, header_callback);
  curl_easy_setopt(handle, CURLOPT_HEADERDATA, &transfer);
  curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, body_callback);
  curl_easy_setopt(handle, CURLOPT_WRITEDATA, &transfer);

  // Every hop asks for the same part under the same conditions, as the Windows client does.
  curl_slist* request_headers = nullptr;
  for (const std::string& line : request_header_lines(options))
    request_headers = curl_slist_append(request_headers, line.c_str());
  if (request_headers) curl_easy_setopt(handle, CURLOPT_HTTPHEADER, request_headers);
  std::unique_ptr<curl_slist, void (*)(curl_slist*)> headers_owner(request_headers, curl_slist_free_all);
  if (options.cancelled) {
    curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, progress_callback);
    curl_easy_setopt(handle, CURLOPT_XFERINFODATA, &transfer);
  }
  if (options.stall_timeout.count() > 0) {
    // Less than a byte a second over the whole period counts as a stall; a cut cable looks exactly like that.
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, static_cast<long>(options.stall_timeout.count()));
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, static_cast<long>(options.stall_timeout.count()));
  }

  const CURLcode code = curl_easy_perform(handle);
  if (transfer.cancelled()) {
    kind = GetFailure::kCancelled;
    return make_error("cancelled");
  }
  if (transfer.receiver_error()) return *transfer.receiver_error();
  if (code != CURLE_OK) {
    if (is_connection_failure(code)) kind = GetFailure::kConnection;
    return make_error(error_buffer[0] != '\0' ? std::string(error_buffer) : std::string(curl_easy_strerror(code)));
  }
  if (!transfer.finish()) return *transfer.receiver_error();
  kind = GetFailure::kNone;
  return success();
}

}  // namespace vh::net
