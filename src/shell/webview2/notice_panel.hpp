// The native notice that stands in for the page once its process has ended: one line of text and the reload
// button, centred on the page's own background and sized for the window's DPI.
#pragma once

#include <windows.h>

namespace vh::shell::webview2 {

/** The page's background (the theme's darkest colour), behind the page until it draws and behind the notice. */
inline constexpr BYTE kBackgroundRed = 10;
inline constexpr BYTE kBackgroundGreen = 10;
inline constexpr BYTE kBackgroundBlue = 10;
HBRUSH background_brush();

class NoticePanel {
 public:
  /** The button's command id in WM_COMMAND. */
  static constexpr int kReloadButtonId = 1001;

  NoticePanel() = default;
  NoticePanel(const NoticePanel&) = delete;
  NoticePanel& operator=(const NoticePanel&) = delete;
  ~NoticePanel();

  /** Makes the controls in `parent`, hidden. */
  void create(HWND parent);
  /** The parent is being destroyed, and its controls with it. */
  void forget();
  void show(bool shown);
  /** Gives the button the keys. */
  void focus();
  /** Centres the controls in the parent's client area. */
  void layout();
  /** Takes the system's message font at the parent's DPI, then lays out again. */
  void use_dpi(UINT dpi);
  /** WM_CTLCOLORSTATIC: the brush for the notice's text (light on the background), or null for another control. */
  HBRUSH colour(HWND control, HDC dc) const;

 private:
  HWND parent_ = nullptr;
  HWND text_ = nullptr;
  HWND button_ = nullptr;
  HFONT font_ = nullptr;
};

}  // namespace vh::shell::webview2
