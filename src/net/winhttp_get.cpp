// HTTPS GET through WinHTTP: one session per call, blocking on the calling thread, with the system's proxy
// settings and certificate store. Behaves as the libcurl client does on Linux (same receiver calls, same
// redirect rules, same texts where the two can fail the same way).
#include "net/https_get.hpp"

#include <windows.h>
#include <winhttp.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "net/header_text.hpp"
#include "platform/windows/utf16.hpp"

namespace vh::net {

namespace {

using platform::windows::narrow;
using platform::windows::widen;

// Redirect loops must end; the same bound as the Linux client.
constexpr int kMaxRedirects = 20;

// One read hands the receiver at most this much, and never more than has arrived.
constexpr DWORD kReadSize = 256 * 1024;

// Without a stall limit from the caller: WinHTTP's default of 30 s without data would fail a slow mirror
// that curl finishes, yet a silent connection must still end some time.
constexpr int kReceiveTimeoutMs = 5 * 60 * 1000;
constexpr int kConnectTimeoutMs = 60 * 1000;

// How often the caller's cancel question is asked while a WinHTTP call blocks.
constexpr std::chrono::milliseconds kCancelPoll{200};

constexpr wchar_t kUserAgent[] = L"Varnholt-Launcher/0.1.0";

struct InternetDeleter {
  void operator()(HINTERNET handle) const { WinHttpCloseHandle(handle); }
};
using Internet = std::unique_ptr<void, InternetDeleter>;

// Names for the failures a download meets most; WinHTTP's own message table is not present everywhere.
const char* known_error_name(DWORD code) {
  switch (code) {
    case ERROR_WINHTTP_TIMEOUT: return "The operation timed out";
    case ERROR_WINHTTP_NAME_NOT_RESOLVED: return "The server name could not be resolved";
    case ERROR_WINHTTP_CANNOT_CONNECT: return "A connection with the server could not be established";
    case ERROR_WINHTTP_CONNECTION_ERROR: return "The connection with the server was reset or terminated";
    case ERROR_WINHTTP_INVALID_SERVER_RESPONSE: return "The server response could not be parsed";
    case ERROR_WINHTTP_SECURE_FAILURE: return "A security error occurred (the server certificate is not valid)";
    case ERROR_WINHTTP_SECURE_CHANNEL_ERROR: return "An error occurred in the secure channel support";
    case static_cast<DWORD>(SEC_E_INTERNAL_ERROR): return "The secure channel support failed internally";
    case ERROR_WINHTTP_SECURE_INVALID_CA: return "The server certificate was issued by an untrusted authority";
    case ERROR_WINHTTP_SECURE_CERT_CN_INVALID: return "The server certificate's name does not match the host";
    case ERROR_WINHTTP_SECURE_CERT_DATE_INVALID: return "The server certificate has expired or is not yet valid";
    case ERROR_WINHTTP_INVALID_URL: return "The URL is invalid";
    case ERROR_WINHTTP_UNRECOGNIZED_SCHEME: return "The URL scheme is not supported";
    default: return nullptr;
  }
}

// WinHTTP's texts live in winhttp.dll's message table, not the system's.
Error winhttp_error(DWORD code) {
  std::wstring text;
  wchar_t* buffer = nullptr;
  const DWORD length =
      FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_FROM_SYSTEM |
                         FORMAT_MESSAGE_IGNORE_INSERTS,
                     GetModuleHandleW(L"winhttp.dll"), code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  if (length > 0 && buffer != nullptr) text.assign(buffer, length);
  if (buffer != nullptr) LocalFree(buffer);
  while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n' || text.back() == L' ' || text.back() == L'.'))
    text.pop_back();
  if (!text.empty()) return make_error(narrow(text));
  if (const char* name = known_error_name(code)) return make_error(std::string(name) + " (WinHTTP " + std::to_string(code) + ")");
  return make_error("WinHTTP error " + std::to_string(code));
}

Error last_error() { return winhttp_error(GetLastError()); }

/** The parts of an absolute https URL that a request needs. */
struct Target {
  std::wstring host;
  INTERNET_PORT port = INTERNET_DEFAULT_HTTPS_PORT;
  std::wstring path_and_query;  // never empty; the fragment stays on this side
};

Result<Target> crack(const std::wstring& url) {
  URL_COMPONENTS parts{};
  parts.dwStructSize = sizeof(parts);
  parts.dwSchemeLength = static_cast<DWORD>(-1);
  parts.dwHostNameLength = static_cast<DWORD>(-1);
  parts.dwUrlPathLength = static_cast<DWORD>(-1);
  parts.dwExtraInfoLength = static_cast<DWORD>(-1);
  if (!WinHttpCrackUrl(url.c_str(), static_cast<DWORD>(url.size()), 0, &parts)) return last_error();
  if (parts.nScheme != INTERNET_SCHEME_HTTPS) return winhttp_error(ERROR_WINHTTP_UNRECOGNIZED_SCHEME);
  Target target;
  target.host.assign(parts.lpszHostName, parts.dwHostNameLength);
  target.port = parts.nPort;
  target.path_and_query.assign(parts.lpszUrlPath, parts.dwUrlPathLength);
  std::wstring extra(parts.lpszExtraInfo ? parts.lpszExtraInfo : L"", parts.dwExtraInfoLength);
  if (const auto hash = extra.find(L'#'); hash != std::wstring::npos) extra.resize(hash);
  target.path_and_query += extra;
  if (target.path_and_query.empty() || target.path_and_query.front() != L'/') target.path_and_query.insert(0, L"/");
  if (target.host.empty()) return winhttp_error(ERROR_WINHTTP_INVALID_URL);
  return target;
}

/**
 * Where a Location header leads from `base` (RFC 3986 reference resolution for the forms servers send:
 * absolute, scheme-relative, absolute path, relative path, query only).
 */
std::string resolve_location(const std::string& base, const std::string& location) {
  const auto scheme_end = base.find("://");
  const auto authority_end = base.find_first_of("/?#", scheme_end + 3);
  const std::string origin = base.substr(0, authority_end);
  const std::string scheme = base.substr(0, scheme_end + 1);
  // A scheme of letters, digits, "+", "-" or "." before the first ":" makes the reference absolute.
  const auto colon = location.find(':');
  if (colon != std::string::npos && colon > 0 &&
      location.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789+-.") == colon)
    return location;
  if (location.rfind("//", 0) == 0) return scheme + location;
  if (!location.empty() && location.front() == '/') return origin + location;
  std::string path = authority_end == std::string::npos ? "/" : base.substr(authority_end);
  path = path.substr(0, path.find_first_of("?#"));
  if (path.empty()) path = "/";
  if (!location.empty() && location.front() == '?') return origin + path + location;
  return origin + path.substr(0, path.rfind('/') + 1) + location;
}

Result<std::wstring> query_header(HINTERNET request, DWORD which) {
  DWORD size = 0;
  WinHttpQueryHeaders(request, which, WINHTTP_HEADER_NAME_BY_INDEX, nullptr, &size, WINHTTP_NO_HEADER_INDEX);
  const DWORD error = GetLastError();
  if (error == ERROR_WINHTTP_HEADER_NOT_FOUND) return std::wstring();
  if (error != ERROR_INSUFFICIENT_BUFFER) return winhttp_error(error);
  std::wstring value(size / sizeof(wchar_t) + 1, L'\0');
  if (!WinHttpQueryHeaders(request, which, WINHTTP_HEADER_NAME_BY_INDEX, value.data(), &size, WINHTTP_NO_HEADER_INDEX))
    return last_error();
  value.resize(size / sizeof(wchar_t));
  return value;
}

// Failures a dropped cable, a restarted router or a server going away give: the same request may work later.
bool is_connection_failure(DWORD code) {
  switch (code) {
    case ERROR_WINHTTP_CANNOT_CONNECT:
    case ERROR_WINHTTP_NAME_NOT_RESOLVED:
    case ERROR_WINHTTP_CONNECTION_ERROR:
    case ERROR_WINHTTP_TIMEOUT:
    // What WinHTTP says when the connection closes before a whole head arrived (libcurl: nothing received).
    case ERROR_WINHTTP_INVALID_SERVER_RESPONSE:
    // The TLS provider's own failure, handed through as it is: no verdict on the server (a refused certificate
    // or protocol has codes of its own). Seen now and then under wine on a connection that works when made again.
    case static_cast<DWORD>(SEC_E_INTERNAL_ERROR):
      return true;
    default:
      return false;
  }
}

/**
 * Asks the caller's cancel question while WinHTTP blocks: a synchronous call only returns early when its
 * request handle is closed from another thread. The handle is closed only while the owning thread is inside
 * a call on it, so that thread learns of it when the call returns and never touches the handle again.
 */
class CancelWatch {
 public:
  explicit CancelWatch(const std::function<bool()>& cancelled) : cancelled_(cancelled) {
    if (cancelled_) watcher_ = std::thread([this] { watch(); });
  }
  ~CancelWatch() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    wake_.notify_all();
    if (watcher_.joinable()) watcher_.join();
  }
  CancelWatch(const CancelWatch&) = delete;
  CancelWatch& operator=(const CancelWatch&) = delete;

  /** Before a call that may block on `request`; false once cancelled (the call must then not be made). */
  bool enter(HINTERNET request) {
    std::lock_guard lock(mutex_);
    if (fired_) return false;
    inside_ = request;
    return true;
  }
  /** After that call; true when the handle was closed meanwhile and belongs to nobody any more. */
  bool leave() {
    std::lock_guard lock(mutex_);
    inside_ = nullptr;
    const bool closed = closed_;
    closed_ = false;
    return closed;
  }
  /** Asks now, on the calling thread (between reads). */
  bool cancelled() {
    if (!cancelled_) return false;
    const bool now = cancelled_();
    std::lock_guard lock(mutex_);
    if (now) fired_ = true;
    return fired_;
  }
  bool fired() {
    std::lock_guard lock(mutex_);
    return fired_;
  }

 private:
  void watch() {
    std::unique_lock lock(mutex_);
    while (!stop_ && !fired_) {
      wake_.wait_for(lock, kCancelPoll);
      if (stop_) break;
      lock.unlock();
      const bool now = cancelled_();
      lock.lock();
      if (!now) continue;
      fired_ = true;
      if (inside_ != nullptr) {
        WinHttpCloseHandle(inside_);
        inside_ = nullptr;
        closed_ = true;
      }
    }
  }

  const std::function<bool()>& cancelled_;
  std::mutex mutex_;
  std::condition_variable wake_;
  HINTERNET inside_ = nullptr;
  bool closed_ = false;
  bool fired_ = false;
  bool stop_ = false;
  std::thread watcher_;
};

// Runs one WinHTTP call that may block on `request` under the watch. False when it failed or was cut short by
// a cancel; the error code is then in GetLastError (a cut-short call leaves the handle to nobody).
template <typename Call>
bool blocking(CancelWatch& watch, Internet& request, Call call) {
  if (!watch.enter(request.get())) {
    SetLastError(ERROR_WINHTTP_OPERATION_CANCELLED);
    return false;
  }
  const BOOL ok = call(request.get());
  const DWORD error = GetLastError();
  if (watch.leave()) {
    (void)request.release();
    SetLastError(ERROR_WINHTTP_OPERATION_CANCELLED);
    return false;
  }
  SetLastError(error);
  return ok != FALSE;
}

/** The proxy for one request where the session could not take the system's automatic choice itself. */
class ManualProxy {
 public:
  ~ManualProxy() {
    for (wchar_t* text : {config_.lpszAutoConfigUrl, config_.lpszProxy, config_.lpszProxyBypass, info_.lpszProxy,
                          info_.lpszProxyBypass})
      if (text != nullptr) GlobalFree(text);
  }

  // The user's settings (what the Internet options show): an automatic script or detection first, then a
  // named proxy; nothing set means a direct connection.
  void apply(HINTERNET session, HINTERNET request, const std::wstring& url) {
    if (!WinHttpGetIEProxyConfigForCurrentUser(&config_)) return;
    if (config_.fAutoDetect || config_.lpszAutoConfigUrl != nullptr) {
      WINHTTP_AUTOPROXY_OPTIONS options{};
      options.fAutoLogonIfChallenged = TRUE;
      if (config_.lpszAutoConfigUrl != nullptr) {
        options.dwFlags = WINHTTP_AUTOPROXY_CONFIG_URL;
        options.lpszAutoConfigUrl = config_.lpszAutoConfigUrl;
      } else {
        options.dwFlags = WINHTTP_AUTOPROXY_AUTO_DETECT;
        options.dwAutoDetectFlags = WINHTTP_AUTO_DETECT_TYPE_DHCP | WINHTTP_AUTO_DETECT_TYPE_DNS_A;
      }
      if (WinHttpGetProxyForUrl(session, url.c_str(), &options, &info_)) {
        WinHttpSetOption(request, WINHTTP_OPTION_PROXY, &info_, sizeof(info_));
        return;
      }
    }
    if (config_.lpszProxy != nullptr) {
      WINHTTP_PROXY_INFO named{WINHTTP_ACCESS_TYPE_NAMED_PROXY, config_.lpszProxy, config_.lpszProxyBypass};
      WinHttpSetOption(request, WINHTTP_OPTION_PROXY, &named, sizeof(named));
    }
  }

 private:
  WINHTTP_CURRENT_USER_IE_PROXY_CONFIG config_{};
  WINHTTP_PROXY_INFO info_{};
};

struct Session {
  Internet handle;
  bool automatic_proxy = false;
};

// Windows 8.1 and later pick the proxy themselves (settings, script, detection) for an automatic session;
// older systems and wine refuse that access type, and the user's settings are then applied per request.
Result<Session> open_session(const GetOptions& options) {
  Session session;
  session.handle.reset(WinHttpOpen(kUserAgent, WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY, WINHTTP_NO_PROXY_NAME,
                                   WINHTTP_NO_PROXY_BYPASS, 0));
  session.automatic_proxy = session.handle != nullptr;
  if (!session.handle)
    session.handle.reset(
        WinHttpOpen(kUserAgent, WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0));
  if (!session.handle) return last_error();
  // WinHTTP's receive limit is the longest wait for the next bytes, which is what a stall is; the
  // caller's limit then also bounds connecting, as on Linux.
  const int stall_ms = static_cast<int>(std::min<long long>(options.stall_timeout.count() * 1000LL, 0x7fffffffLL));
  const int connect_ms = stall_ms > 0 ? stall_ms : kConnectTimeoutMs;
  const int receive_ms = stall_ms > 0 ? stall_ms : kReceiveTimeoutMs;
  WinHttpSetTimeouts(session.handle.get(), 0, connect_ms, receive_ms, receive_ms);
  return session;
}

/** One response: its status and head, and for a redirect where it leads. */
struct Response {
  Internet connection;
  Internet request;
  ResponseHead head;
  std::wstring location;
  bool has_length = false;
};

std::wstring request_headers(const GetOptions& options) {
  std::wstring headers;
  for (const std::string& line : request_header_lines(options)) {
    if (!headers.empty()) headers += L"\r\n";
    headers += widen(line);
  }
  return headers;
}

/** One GET, hop by hop; remembers the WinHTTP code of the failure, which tells how it failed. */
class Get {
 public:
  Get(const GetOptions& options, CancelWatch& watch) : options_(options), watch_(watch) {}

  Error error(DWORD code) {
    code_ = code;
    return winhttp_error(code);
  }
  Error last() { return error(GetLastError()); }
  DWORD code() const { return code_; }

  Result<Response> send(Session& session, const std::string& url) {
    const std::wstring wide_url = widen(url);
    auto target = crack(wide_url);
    if (!target) return target.error();
    Response response;
    response.connection.reset(WinHttpConnect(session.handle.get(), target->host.c_str(), target->port, 0));
    if (!response.connection) return last();
    response.request.reset(WinHttpOpenRequest(response.connection.get(), L"GET", target->path_and_query.c_str(),
                                              nullptr, WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                                              WINHTTP_FLAG_SECURE));
    if (!response.request) return last();
    HINTERNET request = response.request.get();
    // Redirects are followed here, hop by hop, so the bound and the https-only rule are ours on every system.
    DWORD disabled = WINHTTP_DISABLE_REDIRECTS;
    if (!WinHttpSetOption(request, WINHTTP_OPTION_DISABLE_FEATURE, &disabled, sizeof(disabled))) return last();
    ManualProxy proxy;
    if (!session.automatic_proxy) proxy.apply(session.handle.get(), request, wide_url);
    // Every hop asks for the same part, as the Linux client does.
    const std::wstring extra = request_headers(options_);
    if (!extra.empty() &&
        !WinHttpAddRequestHeaders(request, extra.c_str(), static_cast<DWORD>(-1),
                                  WINHTTP_ADDREQ_FLAG_ADD | WINHTTP_ADDREQ_FLAG_REPLACE))
      return last();
    if (!blocking(watch_, response.request, [](HINTERNET r) {
          return WinHttpSendRequest(r, WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0, 0, 0);
        }))
      return last();
    if (!blocking(watch_, response.request, [](HINTERNET r) { return WinHttpReceiveResponse(r, nullptr); }))
      return last();
    request = response.request.get();

    DWORD status = 0;
    DWORD size = sizeof(status);
    if (!WinHttpQueryHeaders(request, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                             WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX))
      return last();
    ResponseHead& head = response.head;
    head.status = static_cast<int>(status);
    auto text = [&](DWORD which) -> Result<std::string> {
      auto value = query_header(request, which);
      if (!value) {
        code_ = GetLastError();
        return value.error();
      }
      return std::string(trim_header_value(narrow(*value)));
    };
    auto location = query_header(request, WINHTTP_QUERY_LOCATION);
    if (!location) return location.error();
    response.location = std::move(*location);
    auto length = text(WINHTTP_QUERY_CONTENT_LENGTH);
    if (!length) return length.error();
    response.has_length = !length->empty();
    head.content_length = parse_header_number(*length, response.has_length);
    auto ranges = text(WINHTTP_QUERY_ACCEPT_RANGES);
    if (!ranges) return ranges.error();
    head.accepts_ranges = ranges->size() == 5 && starts_with_ci(*ranges, "bytes");
    auto content_range = text(WINHTTP_QUERY_CONTENT_RANGE);
    if (!content_range) return content_range.error();
    head.has_content_range = head.status == 206 && parse_content_range(*content_range, head);
    auto etag = text(WINHTTP_QUERY_ETAG);
    if (!etag) return etag.error();
    head.etag = std::move(*etag);
    auto modified = text(WINHTTP_QUERY_LAST_MODIFIED);
    if (!modified) return modified.error();
    head.last_modified = std::move(*modified);
    return response;
  }

 private:
  const GetOptions& options_;
  CancelWatch& watch_;
  DWORD code_ = 0;
};

Error short_body(std::uint64_t missing) {
  return make_error("transfer closed with " + std::to_string(missing) + " bytes remaining to read");
}

}  // namespace

bool is_https_url(std::string_view url) {
  if (url.find('\0') != std::string_view::npos || !starts_with_ci(url, "https://")) return false;
  return static_cast<bool>(crack(widen(url)));
}

Result<void> https_get(std::string_view url, ResponseReceiver& receiver, const GetOptions& options,
                       GetFailure* failure) {
  GetFailure ignored_failure = GetFailure::kNone;
  GetFailure& kind = failure ? *failure : ignored_failure;
  kind = GetFailure::kOther;
  if (url.find('\0') != std::string_view::npos) return winhttp_error(ERROR_WINHTTP_INVALID_URL);
  if (!starts_with_ci(url, "https://")) return winhttp_error(ERROR_WINHTTP_UNRECOGNIZED_SCHEME);
  auto session = open_session(options);
  if (!session) return session.error();

  CancelWatch watch(options.cancelled);
  Get get(options, watch);
  // Every failure of WinHTTP itself goes through here: a cancel wins over what the cut call reported.
  const auto failed = [&](Error error) -> Result<void> {
    if (watch.fired()) {
      kind = GetFailure::kCancelled;
      return make_error("cancelled");
    }
    if (is_connection_failure(get.code())) kind = GetFailure::kConnection;
    return error;
  };
  const auto cancel = [&]() -> Result<void> {
    kind = GetFailure::kCancelled;
    return make_error("cancelled");
  };

  std::string current(url);
  Result<Response> response = get.send(*session, current);
  for (int followed = 0; response && response->head.status >= 300 && response->head.status < 400 &&
                         !response->location.empty();) {
    if (followed == kMaxRedirects) return make_error("Maximum (" + std::to_string(kMaxRedirects) + ") redirects followed");
    current = resolve_location(current, narrow(response->location));
    // What arrives may be run as a program: every hop stays on https.
    if (!starts_with_ci(current, "https://"))
      return make_error("refused to follow a redirect to an address that is not https: " + current);
    ++followed;
    response = get.send(*session, current);
  }
  if (!response) return failed(response.error());
  if (watch.cancelled()) return cancel();

  const std::uint64_t announced = response->head.content_length;
  if (Result<void> head = receiver.head(response->head); !head) return head;

  const auto buffer = std::make_unique<char[]>(kReadSize);
  std::uint64_t received = 0;
  for (;;) {
    if (watch.cancelled()) return cancel();
    // A read waits until its buffer is full; asking what has arrived first hands each piece over as soon as
    // it is there, so progress moves while a slow server sends.
    DWORD available = 0;
    DWORD count = 0;
    const bool ready = blocking(watch, response->request,
                                [&](HINTERNET r) { return WinHttpQueryDataAvailable(r, &available); });
    if (ready && available == 0) break;
    if (!ready || !blocking(watch, response->request, [&](HINTERNET r) {
          return WinHttpReadData(r, buffer.get(), std::min(available, kReadSize), &count);
        })) {
      Error error = get.last();
      if (watch.fired()) return cancel();
      // A connection cut short of the announced length is described as on Linux, whatever WinHTTP called it.
      if (response->has_length && received < announced) {
        kind = GetFailure::kConnection;
        return short_body(announced - received);
      }
      return failed(std::move(error));
    }
    if (count == 0) break;
    received += count;
    if (watch.cancelled()) return cancel();
    if (Result<void> chunk = receiver.chunk(std::string_view(buffer.get(), count)); !chunk) return chunk;
  }
  if (response->has_length && received < announced) {
    kind = GetFailure::kConnection;
    return short_body(announced - received);
  }
  kind = GetFailure::kNone;
  return success();
}

}  // namespace vh::net
