// Icons for the window's DPI from the multi-size icon group.
#include "shell/webview2/window_icon.hpp"

namespace vh::shell::webview2 {

HICON load_window_icon(HINSTANCE instance, WORD resource, UINT dpi, bool small) {
  const int width = GetSystemMetricsForDpi(small ? SM_CXSMICON : SM_CXICON, dpi);
  const int height = GetSystemMetricsForDpi(small ? SM_CYSMICON : SM_CYICON, dpi);
  return static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(resource), IMAGE_ICON, width, height, LR_DEFAULTCOLOR));
}

}  // namespace vh::shell::webview2
