// Text and path helpers shared by the game searches: UTF-8 decoding, trimming, case folding, name checks.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "util/text.hpp"

namespace vh::games {

/** Removes Unicode white space (and a leading byte-order mark) at both ends of valid UTF-8 text. */
std::string trim_white_space(std::string_view text);

/** The UTF-8 check (vh::is_valid_utf8) for a native name on a platform whose names are UTF-16. */
bool is_valid_utf16(std::wstring_view units);

/** Whether a native file name (bytes on POSIX, UTF-16 on Windows) is valid text. */
inline bool is_valid_text(std::string_view name) { return is_valid_utf8(name); }
inline bool is_valid_text(std::wstring_view name) { return is_valid_utf16(name); }

/*
 * The name rules fold case with vh::fold_ascii (ASCII letters only). For them this decides exactly as full
 * Unicode lower-casing would: their texts are ASCII, and the only non-ASCII characters that lower-case to
 * ASCII are the Kelvin sign (to "k", held by no rule) and the capital I with dot (to "i" followed by a
 * combining dot, which no rule text can match).
 */

/** A path from UTF-8 text, converted to the platform's native names. */
std::filesystem::path path_from_utf8(std::string_view text);
/** A path's UTF-8 text with forward slashes. */
std::string utf8_of(const std::filesystem::path& path);

}  // namespace vh::games
