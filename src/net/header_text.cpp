// Header value reading shared by the libcurl and WinHTTP clients.
#include "net/header_text.hpp"

#include <charconv>
#include "util/text.hpp"

namespace vh::net {

namespace {

// A validator comes from a server's answer; one with a line break could smuggle a header into our request.
bool plain_header_value(std::string_view value) {
  for (const char c : value) {
    // As plain char, bytes from 0x80 up could be negative and fall under 0x20; unsigned, they
    // pass, while tab (0x09) is refused with the other controls.
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7f) return false;
  }
  // An empty value means the option was not set, so its header line is left out.
  return !value.empty();
}

}  // namespace

bool starts_with_ci(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  // Only `text` is lowered, so a capital in `prefix` would never match.
  for (std::size_t i = 0; i < prefix.size(); ++i)
    if (lower_ascii(text[i]) != prefix[i]) return false;
  return true;
}

std::string_view trim_header_value(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  // A header line arrives from libcurl with its line end; the blank line closing a head must trim
  // to nothing, which is how Transfer recognises it.
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n'))
    text.remove_suffix(1);
  return text;
}

std::uint64_t parse_header_number(std::string_view text, bool& ok) {
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // "12abc" stops early, and a sign, a leading space or a number beyond 64 bits also fails.
  ok = error == std::errc() && end == text.data() + text.size() && !text.empty();
  return ok ? value : 0;
}

bool parse_content_range(std::string_view value, ResponseHead& head) {
  if (!starts_with_ci(value, "bytes ")) return false;
  value = trim_header_value(value.substr(6));
  const auto dash = value.find('-');
  const auto slash = value.find('/');
  if (dash == std::string_view::npos || slash == std::string_view::npos || dash > slash) return false;
  bool first_ok = false, last_ok = false, length_ok = false;
  const std::uint64_t first = parse_header_number(value.substr(0, dash), first_ok);
  const std::uint64_t last = parse_header_number(value.substr(dash + 1, slash - dash - 1), last_ok);
  const std::string_view length_text = value.substr(slash + 1);
  const std::uint64_t length = length_text == "*" ? 0 : parse_header_number(length_text, length_ok);
  // Positions count from 0: "500-999/1000" passes, as 999 is the last byte of 1000, but
  // "500-1000/1000" does not.
  if (!first_ok || !last_ok || last < first || (length_text != "*" && (!length_ok || last >= length))) return false;
  head.range_start = first;
  head.complete_length = length;
  return true;
}

std::vector<std::string> request_header_lines(const GetOptions& options) {
  std::vector<std::string> lines;
  // A span overrides the other two, and one with first after last asks for no range; 0-0 asks for
  // one byte.
  const bool ranged = options.span ? options.span_first <= options.span_last
                                   : options.range_start > 0 || options.suffix_length > 0;
  if (ranged) {
    if (options.span)
      lines.push_back("Range: bytes=" + std::to_string(options.span_first) + "-" + std::to_string(options.span_last));
    else if (options.range_start > 0)
      lines.push_back("Range: bytes=" + std::to_string(options.range_start) + "-");
    else
      lines.push_back("Range: bytes=-" + std::to_string(options.suffix_length));
    if (plain_header_value(options.if_range)) lines.push_back("If-Range: " + options.if_range);
  }
  if (plain_header_value(options.if_none_match)) lines.push_back("If-None-Match: " + options.if_none_match);
  if (plain_header_value(options.if_modified_since))
    lines.push_back("If-Modified-Since: " + options.if_modified_since);
  return lines;
}

}  // namespace vh::net
