// Entry-name rules: decoding the raw bytes, then refusing NUL, rooted and climbing names and resolving ".." steps.
#include "archive/entry_name.hpp"

#include <array>
#include "util/text.hpp"

namespace vh::archive {
namespace {

// Code page 437, bytes 0x80 to 0xFF, as Unicode code points.
constexpr std::array<char16_t, 128> kCp437High = {
    0x00c7, 0x00fc, 0x00e9, 0x00e2, 0x00e4, 0x00e0, 0x00e5, 0x00e7, 0x00ea, 0x00eb, 0x00e8, 0x00ef, 0x00ee, 0x00ec,
    0x00c4, 0x00c5, 0x00c9, 0x00e6, 0x00c6, 0x00f4, 0x00f6, 0x00f2, 0x00fb, 0x00f9, 0x00ff, 0x00d6, 0x00dc, 0x00a2,
    0x00a3, 0x00a5, 0x20a7, 0x0192, 0x00e1, 0x00ed, 0x00f3, 0x00fa, 0x00f1, 0x00d1, 0x00aa, 0x00ba, 0x00bf, 0x2310,
    0x00ac, 0x00bd, 0x00bc, 0x00a1, 0x00ab, 0x00bb, 0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,
    0x2555, 0x2563, 0x2551, 0x2557, 0x255d, 0x255c, 0x255b, 0x2510, 0x2514, 0x2534, 0x252c, 0x251c, 0x2500, 0x253c,
    0x255e, 0x255f, 0x255a, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256c, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559,
    0x2558, 0x2552, 0x2553, 0x256b, 0x256a, 0x2518, 0x250c, 0x2588, 0x2584, 0x258c, 0x2590, 0x2580, 0x03b1, 0x00df,
    0x0393, 0x03c0, 0x03a3, 0x03c3, 0x00b5, 0x03c4, 0x03a6, 0x0398, 0x03a9, 0x03b4, 0x221e, 0x03c6, 0x03b5, 0x2229,
    0x2261, 0x00b1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00f7, 0x2248, 0x00b0, 0x2219, 0x00b7, 0x221a, 0x207f, 0x00b2,
    0x25a0, 0x00a0};

bool is_drive_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Two characters are enough, so the drive-relative "C:x" matches as well as "C:/x".
bool starts_with_drive(std::string_view text) { return text.size() >= 2 && is_drive_letter(text[0]) && text[1] == ':'; }

}  // namespace

std::string name_to_utf8(std::string_view raw) {
  // The choice covers the whole name: one invalid sequence makes every byte from 0x80 up read as
  // code page 437, even those that would form valid UTF-8 on their own.
  if (is_valid_utf8(raw)) return std::string(raw);
  std::string out;
  // Only a starting size: box-drawing characters such as U+2500 take three bytes, and the string
  // then grows.
  out.reserve(raw.size() * 2);
  for (const char c : raw) {
    // Plain char may be signed; without the cast a high byte could be negative and miss the table.
    // Byte 0x81 becomes index 1, U+00FC.
    const auto byte = static_cast<unsigned char>(c);
    append_utf8(out, byte < 0x80 ? byte : kCp437High[byte - 0x80]);
  }
  return out;
}

SafeName safe_name(std::string_view raw) {
  SafeName result;
  if (raw.find('\0') != std::string_view::npos) {
    result.verdict = SafeName::Verdict::kHasNul;
    return result;
  }
  const std::string name = name_to_utf8(raw);
  const auto is_separator = [](char c) { return c == '/' || c == '\\'; };
  result.folder = !name.empty() && is_separator(name.back());
  // Has to be tested here because the loop below drops empty steps and would turn "/x" into "x".
  if ((!name.empty() && is_separator(name.front())) || starts_with_drive(name)) {
    result.verdict = SafeName::Verdict::kRooted;
    return result;
  }
  std::size_t start = 0;
  // With `<=`, a name ending in a separator gets one last, empty step, which is ignored: "a/" runs
  // at 0 and 2, then start is 3 and the loop stops.
  while (start <= name.size()) {
    std::size_t end = start;
    while (end < name.size() && !is_separator(name[end])) ++end;
    const std::string_view part(name.data() + start, end - start);
    if (part == "..") {
      // Refused at the first step above the target, even if later steps would lead back in:
      // "a/../../b" removes "a", then stops at the second "..".
      if (result.parts.empty()) {
        result.verdict = SafeName::Verdict::kClimbs;
        return result;
      }
      result.parts.pop_back();
    } else if (!part.empty() && part != ".") {
      result.parts.emplace_back(part);
    }
    start = end + 1;
  }
  if (result.parts.empty()) {
    result.verdict = SafeName::Verdict::kEmpty;
  } else {
    // A drive step anywhere ("x/../C:y", "x/C:y") would be read as a drive by Windows path joining.
    result.verdict = SafeName::Verdict::kUse;
    // Looks only at steps that survived, so "x/C:/../y" passes as x, y. On a match `parts` stays
    // filled, so the verdict must be read first.
    for (const auto& part : result.parts) {
      if (starts_with_drive(part)) result.verdict = SafeName::Verdict::kRooted;
    }
  }
  return result;
}

}  // namespace vh::archive
