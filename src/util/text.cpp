/*
 * Reads, checks, repairs and writes UTF-8, compares text without regard to ASCII case, and turns
 * errno values into text. `decode_utf8` is the one strict reader: validation and repair both walk
 * the bytes with it, moving on by the `skip` it reports, which is at least 1 and so always ends
 * the loop. `append_utf8` is its counterpart for writing. The functions share no state.
 */
#include "util/text.hpp"

#include <cstring>

namespace vh {

std::size_t decode_utf8(std::string_view bytes, std::size_t i, char32_t& out, std::size_t& skip) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(bytes[k]); };
  const unsigned char lead = byte(i);
  skip = 1;
  if (lead < 0x80) {
    out = lead;
    return 1;
  }
  std::size_t length;
  char32_t value;
  // These bounds apply to the second byte only; later bytes take the full 0x80 to 0xBF. After
  // 0xE0, for instance, 0x80 is refused because the value would fit in two bytes.
  unsigned char low = 0x80, high = 0xBF;
  // 0xC0 and 0xC1 are left out because they could only begin overlong forms.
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
    // Counts the bytes accepted so far. For E2 82 41 the third byte fails with `skip` at 2, so the
    // next read begins at 41.
    skip = k + 1;
  }
  out = value;
  skip = length;
  return length;
}

// The lead byte tells the length and each later byte carries six bits: U+20AC becomes E2 82 AC.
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

bool is_valid_utf8(std::string_view bytes) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    char32_t c;
    std::size_t skip;
    if (decode_utf8(bytes, i, c, skip) == 0) return false;
    i += skip;
  }
  return true;
}

std::string repair_utf8(std::string_view bytes) {
  constexpr char32_t kReplacement = 0xFFFD;
  std::string out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    char32_t c;
    std::size_t skip;
    // A failed decode leaves `c` unset but `skip` valid, so one replacement stands for the whole
    // bad prefix.
    if (decode_utf8(bytes, i, c, skip) == 0) c = kReplacement;
    append_utf8(out, c);
    i += skip;
  }
  return out;
}

std::string fold_ascii(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = lower_ascii(c);
  return out;
}

bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (lower_ascii(a[i]) != lower_ascii(b[i])) return false;
  return true;
}

namespace {

// strerror_r comes in two forms: the GNU one returns the text (not always in the buffer), the XSI one a status.
[[maybe_unused]] std::string chosen_text(const char* text, const char*, int) { return text; }
[[maybe_unused]] std::string chosen_text(int status, const char* buffer, int error) {
  return status == 0 ? std::string(buffer) : "Unknown error " + std::to_string(error);
}

}  // namespace

std::string errno_text(int error) {
  char buffer[256] = {};
#ifdef _WIN32
  if (::strerror_s(buffer, sizeof buffer, error) != 0) return "Unknown error " + std::to_string(error);
  return buffer;
#else
  // The return type of this system's `strerror_r` picks the `chosen_text` overload at compile
  // time.
  return chosen_text(::strerror_r(error, buffer, sizeof buffer), buffer, error);
#endif
}

}  // namespace vh
