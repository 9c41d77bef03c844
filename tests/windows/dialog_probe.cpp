// Test helper (Windows): waits for a message box of a given title, writes its texts to standard output (UTF-8,
// one a line) and presses its OK button. Exits 0 once it did, 1 when no such box came within the time given.
//
//   vh-dialog-probe.exe TITLE SECONDS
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

BOOL CALLBACK collect_text(HWND child, LPARAM into) {
  wchar_t kind[32] = {};
  GetClassNameW(child, kind, 32);
  if (_wcsicmp(kind, L"Static") != 0) return TRUE;
  const int length = GetWindowTextLengthW(child);
  if (length <= 0) return TRUE;
  std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
  text.resize(static_cast<std::size_t>(GetWindowTextW(child, text.data(), length + 1)));
  reinterpret_cast<std::vector<std::wstring>*>(into)->push_back(text);
  return TRUE;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 3) return 2;
  const int tenths = _wtoi(argv[2]) * 10;
  for (int i = 0; i < tenths; ++i) {
    if (HWND box = FindWindowW(L"#32770", argv[1])) {
      std::vector<std::wstring> texts;
      EnumChildWindows(box, collect_text, reinterpret_cast<LPARAM>(&texts));
      for (const auto& text : texts) std::printf("%s\n", utf8(text).c_str());
      std::fflush(stdout);
      PostMessageW(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
      return 0;
    }
    Sleep(100);
  }
  return 1;
}
