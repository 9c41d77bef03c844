// The window's icons from the program's icon group, at the sizes the system uses for a given DPI.
#pragma once

#include <windows.h>

namespace vh::shell::webview2 {

/**
 * The big (Alt+Tab) or small (title bar, taskbar) icon of icon group `resource` of `instance`, at the system's
 * size for `dpi`; the system picks the group's image nearest that size and keeps its alpha. Null when the
 * resource is missing. The caller destroys it.
 */
HICON load_window_icon(HINSTANCE instance, WORD resource, UINT dpi, bool small);

}  // namespace vh::shell::webview2
