// Test helper (Windows): finds a window of the launcher that a user would see and answer, writes the texts shown
// in it to standard output (UTF-8, one a line) and presses its button, as a user would.
//
//   vh-window-probe.exe TITLE SECONDS            a message box titled TITLE: its OK button
//   vh-window-probe.exe TITLE SECONDS BUTTON     the visible button labelled BUTTON in the window titled TITLE
//                                                (the launcher's notice in place of its page)
//
// Exits 0 once it pressed the button, 1 when nothing of the kind showed within SECONDS, 2 on bad arguments.
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

namespace {

std::string utf8(const std::wstring& text) {
  const int size = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0, nullptr,
                                       nullptr);
  std::string out(static_cast<std::size_t>(size > 0 ? size : 0), '\0');
  if (size > 0) {
    WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), out.data(), size, nullptr, nullptr);
  }
  return out;
}

std::wstring text_of(HWND window) {
  const int length = GetWindowTextLengthW(window);
  if (length <= 0) return {};
  std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
  text.resize(static_cast<std::size_t>(GetWindowTextW(window, text.data(), length + 1)));
  return text;
}

bool is_class(HWND window, const wchar_t* name) {
  wchar_t kind[64] = {};
  GetClassNameW(window, kind, 64);
  return _wcsicmp(kind, name) == 0;
}

struct Found {
  const wchar_t* button_text = nullptr;  // null: any text of a message box
  std::vector<std::wstring> texts;       // the visible static texts
  HWND button = nullptr;
};

BOOL CALLBACK look_at(HWND child, LPARAM data) {
  auto* found = reinterpret_cast<Found*>(data);
  if (!IsWindowVisible(child)) return TRUE;
  if (is_class(child, L"Static")) {
    if (std::wstring text = text_of(child); !text.empty()) found->texts.push_back(text);
  } else if (found->button_text && is_class(child, L"Button") && text_of(child) == found->button_text) {
    found->button = child;
  }
  return TRUE;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 3 && argc != 4) return 2;
  const wchar_t* title = argv[1];
  const int tenths = _wtoi(argv[2]) * 10;
  Found found;
  found.button_text = argc == 4 ? argv[3] : nullptr;
  for (int i = 0; i < tenths; ++i, Sleep(100)) {
    HWND window = FindWindowW(found.button_text ? nullptr : L"#32770", title);
    // Found while it is still being made, a window has no visible texts yet: wait until a user would see it.
    if (!window || !IsWindowVisible(window)) continue;
    found.texts.clear();
    found.button = nullptr;
    EnumChildWindows(window, look_at, reinterpret_cast<LPARAM>(&found));
    if (found.button_text ? !found.button : found.texts.empty()) continue;
    for (const auto& text : found.texts) std::printf("%s\n", utf8(text).c_str());
    std::fflush(stdout);
    if (found.button) {
      PostMessageW(found.button, BM_CLICK, 0, 0);
    } else {
      PostMessageW(window, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    }
    return 0;
  }
  return 1;
}
