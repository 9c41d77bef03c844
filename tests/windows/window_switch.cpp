// Test helper (Windows): takes the foreground away from a window and gives it back, as a user switching to another
// program and back (Alt+Tab twice) does.
//
//   vh-window-switch.exe TITLE SECONDS
//
// Waits at most SECONDS for the window titled TITLE, brings a window of its own to the foreground, then the
// titled one again. Exits 0 when the titled window was away from the foreground and came back, 1 when it was not
// found, 3 when the switch did not happen, 2 on bad arguments.
#include <windows.h>

#include <cstdio>

namespace {

/** Lets this thread's window take what the system sends it for a moment (activation, painting). */
void settle() {
  MSG message;
  for (int i = 0; i < 10; ++i, Sleep(50)) {
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
  }
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 3) return 2;
  HWND target = nullptr;
  for (int tenths = _wtoi(argv[2]) * 10; tenths > 0 && !(target = FindWindowW(nullptr, argv[1])); --tenths) Sleep(100);
  if (!target) return 1;
  WNDCLASSW description{};
  description.lpfnWndProc = DefWindowProcW;
  description.hInstance = GetModuleHandleW(nullptr);
  description.lpszClassName = L"VhWindowSwitch";
  RegisterClassW(&description);
  HWND own = CreateWindowExW(0, L"VhWindowSwitch", L"vh-window-switch", WS_OVERLAPPEDWINDOW, 40, 40, 240, 160, nullptr,
                             nullptr, description.hInstance, nullptr);
  if (!own) return 3;
  ShowWindow(own, SW_SHOW);
  SetForegroundWindow(own);
  settle();
  const bool away = GetForegroundWindow() == own;
  SetForegroundWindow(target);
  settle();
  const bool back = GetForegroundWindow() == target;
  std::printf("away %d, back %d\n", away ? 1 : 0, back ? 1 : 0);
  DestroyWindow(own);
  return away && back ? 0 : 3;
}
