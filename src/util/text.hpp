// Small text helpers every layer needs: strict UTF-8 reading and writing, ASCII case folding, error texts.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vh {

/**
 * Reads one code point at `i`. Returns its length in bytes, or 0 for an invalid sequence (overlong forms,
 * surrogates, values above U+10FFFF, a cut sequence). `skip` is how far to move on: the whole code point, or
 * after an invalid one the longest valid prefix (at least one byte), the way the usual lossy decoders do.
 */
std::size_t decode_utf8(std::string_view bytes, std::size_t i, char32_t& out, std::size_t& skip);

/** Appends one code point (at most U+10FFFF, not a surrogate) in UTF-8. */
void append_utf8(std::string& out, char32_t code);

bool is_valid_utf8(std::string_view bytes);

/** Decodes bytes as UTF-8 and re-encodes them, each invalid sequence replaced by U+FFFD. */
std::string repair_utf8(std::string_view bytes);

/** A letter A-Z in lower case; every other unit (any width, so also a UTF-16 one) as it is. */
template <class Char>
constexpr Char lower_ascii(Char c) {
  return (c >= Char('A') && c <= Char('Z')) ? static_cast<Char>(c - Char('A') + Char('a')) : c;
}

/** The text with its ASCII letters in lower case; other bytes unchanged. */
std::string fold_ascii(std::string_view text);

/** Whether two texts are equal once their ASCII letters are folded. */
bool equal_ignoring_ascii_case(std::string_view a, std::string_view b);

/**
 * The system's description of an errno value. Unlike strerror it keeps no shared buffer, so command
 * threads may call it at the same time.
 */
std::string errno_text(int error);

}  // namespace vh
