// Text and path helpers shared by the game searches.
#include "games/text.hpp"

#include <cstdint>

namespace vh::games {

namespace {

// Zero-width characters such as U+200B and the byte-order mark U+FEFF are not in this set.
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

bool is_valid_utf16(std::wstring_view units) {
  for (std::size_t i = 0; i < units.size(); ++i) {
    const auto unit = static_cast<std::uint32_t>(units[i]);
    // A high surrogate counts only with a low one right after it, and both are then skipped: D83D
    // DE00 passes, D83D at the end fails. An empty name is valid.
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
  // Needs its own step because `is_white_space` doesn't cover the mark; just one is dropped.
  if (text.substr(0, bom.size()) == bom) begin = bom.size();
  while (begin < end) {
    char32_t c;
    std::size_t skip;
    if (decode_utf8(text, begin, c, skip) == 0 || !is_white_space(c)) break;
    begin += skip;
  }
  while (end > begin) {
    // Steps back over continuation bytes to the lead byte. For a final U+3000 (E3 80 80), `start`
    // moves back to E3, `skip` is 3, and `end` drops by three.
    std::size_t start = end - 1;
    while (start > begin && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    char32_t c;
    std::size_t skip;
    if (decode_utf8(text, start, c, skip) == 0 || start + skip != end || !is_white_space(c)) break;
    end = start;
  }
  return std::string(text.substr(begin, end - begin));
}

std::filesystem::path path_from_utf8(std::string_view text) {
  // Going through `char8_t` makes the path read the bytes as UTF-8 instead of the platform's
  // narrow encoding.
  return std::filesystem::path(std::u8string(reinterpret_cast<const char8_t*>(text.data()), text.size()));
}

std::string utf8_of(const std::filesystem::path& path) {
  const std::u8string text = path.generic_u8string();
  return std::string(reinterpret_cast<const char*>(text.data()), text.size());
}

}  // namespace vh::games
