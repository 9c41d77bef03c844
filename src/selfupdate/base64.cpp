/*
 * Decodes base64 in one pass, packing four characters at a time into a 24-bit number and splitting
 * that into one to three bytes, and gives up on the whole text at the first irregular group.
 */
#include "selfupdate/base64.hpp"

namespace vh::selfupdate {

namespace {

int value_of(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

}  // namespace

std::optional<std::string> decode_base64(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  std::string out;
  out.reserve(text.size() / 4 * 3);
  for (std::size_t group = 0; group < text.size(); group += 4) {
    bool last_group = group + 4 == text.size();
    std::size_t padding = 0;
    if (last_group) {
      // Padding is counted in the last group alone; an equals sign elsewhere reaches value_of,
      // whose -1 refuses the text.
      if (text[group + 3] == '=') padding = text[group + 2] == '=' ? 2 : 1;
    }
    unsigned bits = 0;
    for (std::size_t i = 0; i < 4; ++i) {
      int value = i < 4 - padding ? value_of(text[group + i]) : 0;
      if (value < 0) return std::nullopt;
      bits = (bits << 6) | static_cast<unsigned>(value);
    }
    // Bits the padding hides must be zero: otherwise two texts would give the same bytes.
    if ((padding == 1 && (bits & 0xFF) != 0) || (padding == 2 && (bits & 0xFFFF) != 0)) return std::nullopt;
    // "TWE=" packs to 0x4D6100 with padding 1, giving the bytes 0x4D and 0x61; "TWF=" packs to
    // 0x4D6140 and was refused above.
    out.push_back(static_cast<char>(bits >> 16));
    if (padding < 2) out.push_back(static_cast<char>((bits >> 8) & 0xFF));
    if (padding < 1) out.push_back(static_cast<char>(bits & 0xFF));
  }
  return out;
}

}  // namespace vh::selfupdate
