// HTTPS GET through WinHTTP: one session per call, blocking on the calling thread, with the system's proxy
// settings and certificate store. Behaves as the libcurl client does on Linux (same receiver calls, same
// redirect rules, same texts where the two can fail the same way).
#include "net/https_get.hpp"

#include <windows.h>
#include <winhttp.h>

#include <algorithm>
#include <charconv>
#include <memory>
#include <string>
#include <utility>

#include "platform/windows/utf16.hpp"

namespace vh::net {

namespace {

using platform::windows::narrow;
using platform::windows::widen;

// Redirect loops must end; the same bound as the Linux client.
constexpr int kMaxRedirects = 20;

// One read hands the receiver at most this much, and never more than has arrived.
constexpr DWORD kReadSize = 256 * 1024;

// The Linux client waits as long as the server keeps the connection open; WinHTTP's default of 30 s
// without data would fail a slow mirror that curl finishes. A silent connection still ends, after this.
constexpr int kReceiveTimeoutMs = 5 * 60 * 1000;

constexpr wchar_t kUserAgent[] = L"Varnholt-Launcher/0.1.0";

struct InternetDeleter {
  void operator()(HINTERNET handle) const { WinHttpCloseHandle(handle); }
};
using Internet = std::unique_ptr<void, InternetDeleter>;

char lower_ascii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool starts_with_ci(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i)
    if (lower_ascii(text[i]) != prefix[i]) return false;
  return true;
}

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

std::uint64_t parse_length(const std::wstring& text) {
  const std::string digits = narrow(text);
  std::uint64_t length = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), length);
  return (error == std::errc() && end == digits.data() + digits.size()) ? length : 0;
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
Result<Session> open_session() {
  Session session;
  session.handle.reset(WinHttpOpen(kUserAgent, WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY, WINHTTP_NO_PROXY_NAME,
                                   WINHTTP_NO_PROXY_BYPASS, 0));
  session.automatic_proxy = session.handle != nullptr;
  if (!session.handle)
    session.handle.reset(
        WinHttpOpen(kUserAgent, WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0));
  if (!session.handle) return last_error();
  // Resolve and connect keep WinHTTP's defaults; only the waits for data are stretched.
  WinHttpSetTimeouts(session.handle.get(), 0, 60000, kReceiveTimeoutMs, kReceiveTimeoutMs);
  return session;
}

/** One response: its status, and for a redirect where it leads. */
struct Response {
  Internet connection;
  Internet request;
  DWORD status = 0;
  std::wstring location;
  std::wstring content_length;
};

Result<Response> send(Session& session, const std::string& url) {
  const std::wstring wide_url = widen(url);
  auto target = crack(wide_url);
  if (!target) return target.error();
  Response response;
  response.connection.reset(WinHttpConnect(session.handle.get(), target->host.c_str(), target->port, 0));
  if (!response.connection) return last_error();
  response.request.reset(WinHttpOpenRequest(response.connection.get(), L"GET", target->path_and_query.c_str(),
                                            nullptr, WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                                            WINHTTP_FLAG_SECURE));
  if (!response.request) return last_error();
  HINTERNET request = response.request.get();
  // Redirects are followed here, hop by hop, so the bound and the https-only rule are ours on every system.
  DWORD disabled = WINHTTP_DISABLE_REDIRECTS;
  if (!WinHttpSetOption(request, WINHTTP_OPTION_DISABLE_FEATURE, &disabled, sizeof(disabled))) return last_error();
  ManualProxy proxy;
  if (!session.automatic_proxy) proxy.apply(session.handle.get(), request, wide_url);
  if (!WinHttpSendRequest(request, WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0, 0, 0))
    return last_error();
  if (!WinHttpReceiveResponse(request, nullptr)) return last_error();

  DWORD status = 0;
  DWORD size = sizeof(status);
  if (!WinHttpQueryHeaders(request, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                           WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX))
    return last_error();
  response.status = status;
  auto location = query_header(request, WINHTTP_QUERY_LOCATION);
  if (!location) return location.error();
  response.location = std::move(*location);
  auto length = query_header(request, WINHTTP_QUERY_CONTENT_LENGTH);
  if (!length) return length.error();
  response.content_length = std::move(*length);
  return response;
}

}  // namespace

bool is_https_url(std::string_view url) {
  if (url.find('\0') != std::string_view::npos || !starts_with_ci(url, "https://")) return false;
  return static_cast<bool>(crack(widen(url)));
}

Result<void> https_get(std::string_view url, ResponseReceiver& receiver) {
  if (url.find('\0') != std::string_view::npos) return winhttp_error(ERROR_WINHTTP_INVALID_URL);
  if (!starts_with_ci(url, "https://")) return winhttp_error(ERROR_WINHTTP_UNRECOGNIZED_SCHEME);
  auto session = open_session();
  if (!session) return session.error();

  std::string current(url);
  Result<Response> response = send(*session, current);
  for (int followed = 0; response && response->status >= 300 && response->status < 400 &&
                         !response->location.empty();) {
    if (followed == kMaxRedirects) return make_error("Maximum (" + std::to_string(kMaxRedirects) + ") redirects followed");
    current = resolve_location(current, narrow(response->location));
    // What arrives may be run as a program: every hop stays on https.
    if (!starts_with_ci(current, "https://"))
      return make_error("refused to follow a redirect to an address that is not https: " + current);
    ++followed;
    response = send(*session, current);
  }
  if (!response) return response.error();

  const std::uint64_t announced = parse_length(response->content_length);
  if (Result<void> head = receiver.head(announced); !head) return head;

  const auto buffer = std::make_unique<char[]>(kReadSize);
  std::uint64_t received = 0;
  for (;;) {
    // A read waits until its buffer is full; asking what has arrived first hands each piece over as soon as
    // it is there, so progress moves while a slow server sends.
    DWORD available = 0;
    DWORD count = 0;
    const bool ready = WinHttpQueryDataAvailable(response->request.get(), &available) != FALSE;
    if (ready && available == 0) break;
    if (!ready || !WinHttpReadData(response->request.get(), buffer.get(), std::min(available, kReadSize), &count)) {
      const DWORD error = GetLastError();
      // A connection cut short of the announced length is described as on Linux, whatever WinHTTP called it.
      if (!response->content_length.empty() && received < announced)
        return make_error("transfer closed with " + std::to_string(announced - received) + " bytes remaining to read");
      return winhttp_error(error);
    }
    if (count == 0) break;
    received += count;
    if (Result<void> chunk = receiver.chunk(std::string_view(buffer.get(), count)); !chunk) return chunk;
  }
  if (!response->content_length.empty() && received < announced)
    return make_error("transfer closed with " + std::to_string(announced - received) + " bytes remaining to read");
  return success();
}

}  // namespace vh::net
