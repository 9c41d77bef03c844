// The launcher's top-level Win32 window: its class, its size for the system's DPI, and its icons.
#pragma once

#include <windows.h>

#include "shell/app_context.hpp"
#include "util/result.hpp"

namespace vh::shell::webview2 {

/** The icon resource of the program (the window's icon at every size). */
inline constexpr WORD kIconResource = 32512;

/**
 * Registers the window class with `procedure` and makes the window, hidden, restoring to the definition's size
 * in logical pixels (the frame comes on top). `owner` reaches the procedure in WM_NCCREATE.
 */
Result<HWND> create_main_window(const WindowDefinition& definition, WNDPROC procedure, void* owner);

/** Gives the window the program's icons drawn for `dpi` (the ones it had before are destroyed). */
void set_window_icons(HWND window, UINT dpi);

}  // namespace vh::shell::webview2
