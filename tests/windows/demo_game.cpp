// A tiny Windows game for the end-to-end tests: it records that it started (one line with its own file name in
// %LOCALAPPDATA%\varnholt-demo\runs.log) and ends. The Windows end-to-end tests pack it as a ZIP game.
#include <windows.h>

#include <string>

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  wchar_t base[MAX_PATH];
  const DWORD size = GetEnvironmentVariableW(L"LOCALAPPDATA", base, MAX_PATH);
  if (size == 0 || size >= MAX_PATH) return 2;
  const std::wstring folder = std::wstring(base) + L"\\varnholt-demo";
  CreateDirectoryW(folder.c_str(), nullptr);
  wchar_t self[MAX_PATH];
  const DWORD length = GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring name(self, length);
  name = name.substr(name.find_last_of(L"\\/") + 1);
  const std::wstring line = name + L" ran\r\n";
  char utf8[4 * MAX_PATH];
  const int bytes = WideCharToMultiByte(CP_UTF8, 0, line.c_str(), static_cast<int>(line.size()), utf8, sizeof utf8,
                                        nullptr, nullptr);
  HANDLE log = CreateFileW((folder + L"\\runs.log").c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                           nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (log == INVALID_HANDLE_VALUE) return 1;
  DWORD written = 0;
  WriteFile(log, utf8, static_cast<DWORD>(bytes), &written, nullptr);
  CloseHandle(log);
  return 0;
}
