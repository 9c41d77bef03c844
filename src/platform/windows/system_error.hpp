// The system's own description of a Windows error code, as UTF-8 text for the host's error values.
#pragma once

#include <string>

namespace vh::platform::windows {

/** FormatMessageW's text for `code` (trailing line break removed), or "Windows error N" when it has none. */
std::string system_error_text(unsigned long code);

}  // namespace vh::platform::windows
