// A web-address handler that keeps whoever opened it waiting, for the end-to-end tests of the link opener. The
// tests register it as the prefix's handler of http addresses, started for a DDE conversation (ddeexec), so the
// shell waits for it to come up before it goes on: ShellExecuteW blocks for as long as this program runs, as it
// may with a real browser that is slow to start.
//
//   vh-blocking-opener.exe LOG RELEASE ADDRESS
//
// Appends "started ADDRESS" to LOG (UTF-8), waits until the file RELEASE exists (at most 120 s), appends
// "ended ADDRESS" and ends.
// A GUI program that never looks at a message queue (it uses nothing of user32 or shell32, whose start-up may):
// it never becomes idle for the one waiting on it.
#include <windows.h>
#include <stdlib.h>

#include <string>

namespace {

bool append(const wchar_t* file, const std::wstring& line) {
  char utf8[8192];
  const int bytes = WideCharToMultiByte(CP_UTF8, 0, line.c_str(), static_cast<int>(line.size()), utf8, sizeof utf8,
                                        nullptr, nullptr);
  HANDLE log = CreateFileW(file, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
  if (log == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  const bool wrote = bytes > 0 && WriteFile(log, utf8, static_cast<DWORD>(bytes), &written, nullptr);
  CloseHandle(log);
  return wrote;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  // The C runtime's split of the command line.
  wchar_t** args = __wargv;
  if (!args || __argc != 4) return 2;
  if (!append(args[1], L"started " + std::wstring(args[3]) + L"\n")) return 1;
  for (int tenths = 0; tenths < 1200 && GetFileAttributesW(args[2]) == INVALID_FILE_ATTRIBUTES; ++tenths) Sleep(100);
  return append(args[1], L"ended " + std::wstring(args[3]) + L"\n") ? 0 : 1;
}
