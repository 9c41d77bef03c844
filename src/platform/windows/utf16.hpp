// UTF-8 (the host's text everywhere) to and from UTF-16 (the Windows API's text), at the platform edge only.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vh::platform::windows {

/** UTF-8 to UTF-16; invalid byte sequences become U+FFFD. */
std::wstring widen(std::string_view utf8);

/** UTF-16 to UTF-8; unpaired surrogates become U+FFFD. */
std::string narrow(std::wstring_view utf16);

/** UTF-16 to UTF-8, or nothing when the text holds an unpaired surrogate (text that is not valid Unicode). */
std::optional<std::string> narrow_strict(std::wstring_view utf16);

}  // namespace vh::platform::windows
