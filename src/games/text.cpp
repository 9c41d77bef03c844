// Text and path helpers shared by the game searches.
#include "games/text.hpp"

#include <cstdint>

namespace vh::games {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

/**
 * Reads one code point at `i`; returns its length in bytes, or 0 for an invalid sequence (then `i` advances
 * by the longest valid prefix, at least one byte, the way the usual lossy decoders do).
 */
std::size_t decode_one(std::string_view bytes, std::size_t i, char32_t& out, std::size_t& skip) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(bytes[k]); };
  const unsigned char lead = byte(i);
  skip = 1;
  if (lead < 0x80) {
    out = lead;
    return 1;
  }
  std::size_t length;
  char32_t value;
  unsigned char low = 0x80, high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    value = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    value = lead & 0x0F;
    if (lead == 0xE0) low = 0xA0;   // no overlong forms
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    value = lead & 0x07;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
  } else {
    return 0;
  }
  for (std::size_t k = 1; k < length; ++k) {
    if (i + k >= bytes.size()) return 0;
    const unsigned char next = byte(i + k);
    const unsigned char lo = k == 1 ? low : 0x80;
    const unsigned char hi = k == 1 ? high : 0xBF;
    if (next < lo || next > hi) return 0;
    value = (value << 6) | (next & 0x3F);
    skip = k + 1;
  }
  out = value;
  skip = length;
  return length;
}

void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

bool is_white_space(char32_t c) {
  switch (c) {
    case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20: case 0x85: case 0xA0: case 0x1680:
    case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

}  // namespace

std::string repair_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    char32_t c;
    std::size_t skip;
    if (decode_one(bytes, i, c, skip) == 0) c = kReplacement;
    append_utf8(out, c);
    i += skip;
  }
  return out;
}

bool is_valid_utf8(std::string_view bytes) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    char32_t c;
    std::size_t skip;
    if (decode_one(bytes, i, c, skip) == 0) return false;
    i += skip;
  }
  return true;
}

bool is_valid_utf16(std::wstring_view units) {
  for (std::size_t i = 0; i < units.size(); ++i) {
    const auto unit = static_cast<std::uint32_t>(units[i]);
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      if (i + 1 >= units.size()) return false;
      const auto next = static_cast<std::uint32_t>(units[i + 1]);
      if (next < 0xDC00 || next > 0xDFFF) return false;
      ++i;
    } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
      return false;
    }
  }
  return true;
}

std::string trim_white_space(std::string_view text) {
  // Collect code point boundaries once; the text is valid UTF-8 here (it went through repair_utf8).
  std::size_t begin = 0;
  std::size_t end = text.size();
  const std::string_view bom = "\xEF\xBB\xBF";
  if (text.substr(0, bom.size()) == bom) begin = bom.size();
  while (begin < end) {
    char32_t c;
    std::size_t skip;
    if (decode_one(text, begin, c, skip) == 0 || !is_white_space(c)) break;
    begin += skip;
  }
  while (end > begin) {
    std::size_t start = end - 1;
    while (start > begin && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    char32_t c;
    std::size_t skip;
    if (decode_one(text, start, c, skip) == 0 || start + skip != end || !is_white_space(c)) break;
    end = start;
  }
  return std::string(text.substr(begin, end - begin));
}

std::string fold_ascii(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

std::filesystem::path path_from_utf8(std::string_view text) {
  return std::filesystem::path(std::u8string(reinterpret_cast<const char8_t*>(text.data()), text.size()));
}

std::string utf8_of(const std::filesystem::path& path) {
  const std::u8string text = path.generic_u8string();
  return std::string(reinterpret_cast<const char*>(text.data()), text.size());
}

}  // namespace vh::games
