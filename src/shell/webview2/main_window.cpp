// Making the launcher's top-level window.
#include "shell/webview2/main_window.hpp"

#include <string>

#include "platform/windows/system_error.hpp"
#include "platform/windows/utf16.hpp"
#include "shell/webview2/notice_panel.hpp"
#include "shell/webview2/window_icon.hpp"

namespace vh::shell::webview2 {

namespace {

// Registers the window class and builds the hidden top-level window from a logical size, then
// gives a window its big and small icons. The two functions share no state: the handle made by the
// first is passed to the second. The icon step can be repeated for each new DPI.
constexpr wchar_t kWindowClass[] = L"VarnholtLauncherWindow";

// 96 DPI is 100%, so 800 logical pixels at 144 DPI become 1200; MulDiv rounds to the nearest.
int scaled(int logical, UINT dpi) { return MulDiv(logical, static_cast<int>(dpi), 96); }

}  // namespace

// Call once per process: the class stays registered, so registering the same name again fails.
Result<HWND> create_main_window(const WindowDefinition& definition, WNDPROC procedure, void* owner) {
  const HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof window_class;
  window_class.lpfnWndProc = procedure;
  window_class.hInstance = instance;
  window_class.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(kIconResource));
  window_class.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // the arrow
  window_class.hbrBackground = background_brush();
  window_class.lpszClassName = kWindowClass;
  if (!RegisterClassExW(&window_class)) {
    return make_error("cannot register the window class: " + platform::windows::system_error_text(GetLastError()));
  }
  const DWORD style = WS_OVERLAPPEDWINDOW;
  const UINT dpi = GetDpiForSystem();
  // Starts as the client area; the adjustment moves left and top below zero, so the window's size
  // must be taken as differences.
  RECT frame{0, 0, scaled(definition.width, dpi), scaled(definition.height, dpi)};
  AdjustWindowRectExForDpi(&frame, style, FALSE, 0, dpi);
  const std::wstring title = platform::windows::widen(definition.title);
  HWND window = CreateWindowExW(0, kWindowClass, title.c_str(), style, CW_USEDEFAULT, CW_USEDEFAULT,
                                frame.right - frame.left, frame.bottom - frame.top, nullptr, nullptr, instance, owner);
  if (!window) return make_error("cannot create the window: " + platform::windows::system_error_text(GetLastError()));
  return window;
}

void set_window_icons(HWND window, UINT dpi) {
  const HINSTANCE instance = GetModuleHandleW(nullptr);
  for (const bool small : {false, true}) {
    HICON icon = load_window_icon(instance, kIconResource, dpi, small);
    // A failed load leaves the icon of that size as it was.
    if (!icon) continue;
    auto previous = reinterpret_cast<HICON>(
        SendMessageW(window, WM_SETICON, small ? ICON_SMALL : ICON_BIG, reinterpret_cast<LPARAM>(icon)));
    if (previous) DestroyIcon(previous);  // ours, from the last DPI
  }
}

}  // namespace vh::shell::webview2
