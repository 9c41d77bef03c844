// The system's own description of a Windows error code, as UTF-8 text for the host's error values.
#pragma once

#include <string>
#include <string_view>

namespace vh::platform::windows {

/** What stands in a system text's inserts when the caller names no subject. */
inline constexpr std::string_view kNeutralSubject = "the file";

/**
 * FormatMessageW's text for `code` (trailing line break removed), or "Windows error N" when it has none. The
 * text's inserts (%1 to %99, with or without a "!s!"-style format) name `subject`, the file the failed call was
 * about, or `kNeutralSubject` when it is empty: "Bad EXE format for %1." never reaches a user as it stands.
 */
std::string system_error_text(unsigned long code, std::string_view subject = {});

/**
 * Fills the inserts of a text that FormatMessageW left as they were (FORMAT_MESSAGE_IGNORE_INSERTS): every
 * insert becomes `subject`, "%%" a percent sign, "%n" and "%r" a space, "%t" a space, "%." and "%!" the sign
 * alone, and "%0" ends the text. A percent sign followed by anything else stays.
 */
std::wstring fill_inserts(std::wstring_view text, std::wstring_view subject);

}  // namespace vh::platform::windows
