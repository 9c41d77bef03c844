// Address checks for open_url and the link opener.
#include "bridge/web_address.hpp"

#include <algorithm>
#include <cctype>
#include "util/text.hpp"

namespace vh::bridge {

namespace {

// The cast matters where char is signed: the UTF-8 byte 0xC3 would read as -61 and pass for a
// control character.
bool has_space_or_control(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte <= 0x20 || byte == 0x7f;
  });
}

std::string refused(std::string_view address, std::string_view why) {
  return "refused to open `" + std::string(address) + "`: " + std::string(why);
}

}  // namespace

std::string scheme_of(std::string_view address) {
  // RFC 3986: ALPHA *( ALPHA / DIGIT / "+" / "-" / "." ) ":"
  const auto colon = address.find(':');
  if (colon == std::string_view::npos || colon == 0) return {};
  if (!std::isalpha(static_cast<unsigned char>(address[0]))) return {};
  std::string scheme;
  for (const char c : address.substr(0, colon)) {
    const auto byte = static_cast<unsigned char>(c);
    if (!std::isalnum(byte) && c != '+' && c != '-' && c != '.') return {};
    scheme.push_back(lower_ascii(c));
  }
  return scheme;
}

Result<void> check_web_address(std::string_view address) {
  if (address.empty()) return make_error(refused(address, "the address is empty"));
  if (has_space_or_control(address)) return make_error(refused(address, "not a well-formed address"));
  const std::string scheme = scheme_of(address);
  if (scheme != "http" && scheme != "https") {
    return make_error(refused(address, "only absolute http and https addresses are opened"));
  }
  // Lower-casing keeps the length, so the scheme's size plus one for the colon is also the right
  // offset in the original text.
  const auto rest = address.substr(scheme.size() + 1);
  if (rest.substr(0, 2) != "//") return make_error(refused(address, "the address has no host"));
  auto authority = rest.substr(2);
  // Cut before the user part is looked for, so an @ in a path or query is not taken for one.
  authority = authority.substr(0, authority.find_first_of("/?#"));
  // The last @ counts: "a@b@c" leaves "c" as host.
  if (const auto at = authority.rfind('@'); at != std::string_view::npos) authority = authority.substr(at + 1);
  // A bracketed IPv6 host keeps its colons; otherwise a colon starts the port.
  std::string_view host = authority;
  // "[::1]:8080" gives "[::1]"; without the closing bracket the host becomes empty and is refused
  // below.
  if (!host.empty() && host.front() == '[') {
    const auto close = host.find(']');
    host = close == std::string_view::npos ? std::string_view() : host.substr(0, close + 1);
  } else {
    // "example.org:80" gives "example.org", and ":80" gives an empty host.
    host = host.substr(0, host.find(':'));
  }
  if (host.empty()) return make_error(refused(address, "the address has no host"));
  return success();
}

// mailto and tel addresses have no host to check, so only spaces and control characters refuse
// them. Everything else, the empty address included, gets its verdict from check_web_address.
Result<void> check_link_address(std::string_view address) {
  const std::string scheme = scheme_of(address);
  if (scheme == "mailto" || scheme == "tel") {
    if (has_space_or_control(address)) return make_error(refused(address, "not a well-formed address"));
    return success();
  }
  return check_web_address(address);
}

}  // namespace vh::bridge
