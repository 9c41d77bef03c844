// Origin comparison and the navigation rule, over a deliberately small URL reader: whatever it cannot read
// with certainty is treated as foreign.
#include "shell/page_policy.hpp"

#include <optional>
#include <string>
#include "util/text.hpp"

namespace vh::shell {

namespace {

struct Origin {
  std::string scheme;  // lower case
  std::string host;    // lower case; brackets kept for IPv6
  std::optional<unsigned> port;  // none when absent or the scheme's default
  bool operator==(const Origin&) const = default;
};

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

/** The scheme before the first ":" (RFC 3986 syntax), lower-cased; empty when there is none. */
std::string scheme_of(std::string_view text) {
  const auto colon = text.find(':');
  if (colon == std::string_view::npos || colon == 0 || !is_alpha(text[0])) return {};
  std::string scheme;
  for (const char c : text.substr(0, colon)) {
    if (!is_alpha(c) && !is_digit(c) && c != '+' && c != '-' && c != '.') return {};
    scheme.push_back(lower_ascii(c));
  }
  return scheme;
}

std::optional<unsigned> default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  return std::nullopt;
}

// RFC 3986 reg-name characters without percent-encoding: a host we would have to decode is not ours.
bool is_host_char(char c) {
  if (is_alpha(c) || is_digit(c)) return true;
  return std::string_view("-._~!$&'()*+,;=").find(c) != std::string_view::npos;
}

std::optional<Origin> read_origin(std::string_view text) {
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    // Spaces and control characters are removed or rejected differently by each URL reader; a backslash is
    // a slash to some of them and not to others. Either way the reading is not certain.
    if (byte <= 0x20 || byte == 0x7f || c == '\\') return std::nullopt;
  }
  Origin origin;
  origin.scheme = scheme_of(text);
  if (origin.scheme.empty()) return std::nullopt;
  std::string_view rest = text.substr(origin.scheme.size() + 1);
  if (rest.substr(0, 2) != "//") return std::nullopt;
  std::string_view authority = rest.substr(2);
  authority = authority.substr(0, authority.find_first_of("/?#"));
  if (const auto at = authority.rfind('@'); at != std::string_view::npos) authority = authority.substr(at + 1);

  std::string_view host;
  std::string_view after_host;
  if (!authority.empty() && authority.front() == '[') {
    const auto close = authority.find(']');
    if (close == std::string_view::npos || close < 2) return std::nullopt;
    host = authority.substr(0, close + 1);
    for (const char c : host.substr(1, host.size() - 2)) {
      if (!is_digit(c) && !(lower_ascii(c) >= 'a' && lower_ascii(c) <= 'f') && c != ':' && c != '.') return std::nullopt;
    }
    after_host = authority.substr(close + 1);
  } else {
    const auto colon = authority.find(':');
    host = authority.substr(0, colon);
    after_host = colon == std::string_view::npos ? std::string_view() : authority.substr(colon);
    for (const char c : host) {
      if (!is_host_char(c)) return std::nullopt;
    }
  }
  if (host.empty()) return std::nullopt;
  for (const char c : host) origin.host.push_back(lower_ascii(c));

  if (!after_host.empty()) {
    if (after_host.front() != ':') return std::nullopt;
    const std::string_view digits = after_host.substr(1);
    if (!digits.empty()) {
      unsigned long port = 0;
      for (const char c : digits) {
        if (!is_digit(c)) return std::nullopt;
        port = port * 10 + static_cast<unsigned>(c - '0');
        if (port > 65535) return std::nullopt;
      }
      origin.port = static_cast<unsigned>(port);
    }
  }
  if (origin.port && origin.port == default_port(origin.scheme)) origin.port.reset();
  return origin;
}

}  // namespace

bool is_page_origin(std::string_view page_origin, std::string_view origin_or_url) {
  const auto ours = read_origin(page_origin);
  const auto theirs = read_origin(origin_or_url);
  return ours && theirs && *ours == *theirs;
}

NavigationDecision decide_navigation(std::string_view page_origin, std::string_view target_url) {
  if (is_page_origin(page_origin, target_url)) return NavigationDecision::allow;
  const std::string scheme = scheme_of(target_url);
  if (scheme == "http" || scheme == "https") return NavigationDecision::open_in_browser;
  return NavigationDecision::drop;
}

}  // namespace vh::shell
