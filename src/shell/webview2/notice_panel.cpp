// The notice's Win32 controls.
#include "shell/webview2/notice_panel.hpp"

#include <algorithm>
#include <string>

#include "platform/windows/utf16.hpp"
#include "shell/page_failure.hpp"

namespace vh::shell::webview2 {

namespace {

// Builds a static text and a button as hidden children of the window, and keeps them centred and
// in the system's message font. The controls start with no size, so showing them or changing the
// DPI also runs the layout. Before creation and after the handles are forgotten, those calls find
// null handles and leave the controls alone.
int scaled(int logical, UINT dpi) { return MulDiv(logical, static_cast<int>(dpi), 96); }

}  // namespace

// Made once and shared by the window class and the notice's text, so callers must not delete it.
HBRUSH background_brush() {
  static const HBRUSH brush = CreateSolidBrush(RGB(kBackgroundRed, kBackgroundGreen, kBackgroundBlue));
  return brush;
}

NoticePanel::~NoticePanel() {
  if (font_) DeleteObject(font_);
}

void NoticePanel::create(HWND parent) {
  const HINSTANCE instance = GetModuleHandleW(nullptr);
  const std::wstring notice = platform::windows::widen(kPageStoppedNotice);
  const std::wstring reload = platform::windows::widen(kReloadLabel);
  parent_ = parent;
  text_ = CreateWindowExW(0, L"STATIC", notice.c_str(), WS_CHILD | SS_CENTER, 0, 0, 0, 0, parent, nullptr, instance,
                          nullptr);
  // For a child window the menu argument carries the control's id, which comes back in WM_COMMAND.
  button_ = CreateWindowExW(0, L"BUTTON", reload.c_str(), WS_CHILD | WS_TABSTOP | BS_DEFPUSHBUTTON, 0, 0, 0, 0, parent,
                            reinterpret_cast<HMENU>(static_cast<INT_PTR>(kReloadButtonId)), instance, nullptr);
}

// The font is kept: it belongs to the panel, not to the controls.
void NoticePanel::forget() { parent_ = text_ = button_ = nullptr; }

void NoticePanel::show(bool shown) {
  layout();
  if (text_) ShowWindow(text_, shown ? SW_SHOW : SW_HIDE);
  if (button_) ShowWindow(button_, shown ? SW_SHOW : SW_HIDE);
}

void NoticePanel::focus() {
  if (button_) SetFocus(button_);
}

void NoticePanel::layout() {
  if (!parent_ || !text_ || !button_) return;
  RECT client;
  GetClientRect(parent_, &client);
  const UINT dpi = GetDpiForWindow(parent_);
  const int width = client.right - client.left;
  const int text_width = (std::min)(width, scaled(640, dpi));
  const int text_height = scaled(48, dpi);
  const int button_width = scaled(160, dpi);
  const int button_height = scaled(36, dpi);
  const int gap = scaled(16, dpi);
  // The text, gap and button are centred as one block: at 96 DPI in a client area 600 high, top is
  // (600 - 48 - 16 - 36) / 2 = 250 and the button starts at 314.
  const int top = (client.bottom - client.top - text_height - gap - button_height) / 2;
  MoveWindow(text_, (width - text_width) / 2, top, text_width, text_height, TRUE);
  MoveWindow(button_, (width - button_width) / 2, top + text_height + gap, button_width, button_height, TRUE);
}

void NoticePanel::use_dpi(UINT dpi) {
  NONCLIENTMETRICSW metrics{};
  metrics.cbSize = sizeof metrics;
  if (SystemParametersInfoForDpi(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0, dpi)) {
    if (HFONT font = CreateFontIndirectW(&metrics.lfMessageFont)) {
      for (HWND control : {text_, button_}) {
        if (control) SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
      }
      // Deleted only after both controls have the new font; if making that one fails, the old font
      // stays in use.
      if (font_) DeleteObject(font_);
      font_ = font;
    }
  }
  layout();
}

HBRUSH NoticePanel::colour(HWND control, HDC dc) const {
  // The null check matters while text_ is null too, as a null control would otherwise match it.
  if (!control || control != text_) return nullptr;
  SetTextColor(dc, RGB(0xf0, 0xf0, 0xf0));
  SetBkColor(dc, RGB(kBackgroundRed, kBackgroundGreen, kBackgroundBlue));
  return background_brush();
}

}  // namespace vh::shell::webview2
