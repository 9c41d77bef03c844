// Test helper (Windows): claims the launcher data of the web profile folder given as its first argument, and
// when it is the first holds the claim behind a minimized top-level window until that window is closed (or
// 120 s pass). Writes its role ("first", "first, no window", "handed_over", "other_unreachable" or "error: TEXT")
// to the file given as its second argument once its window is up (at once for any other role).
//
// As the holder it does what the launcher does when a later start asks: its `show_window` appends one line,
// "show_window", to the file given as the third argument, then restores its window and brings it to the front
// on the window's own thread, and returns once that is done. With a fourth argument, the name of an event, it
// stalls after writing the line until that event is set (at most 60 s), as a holder that does not answer.
#include <windows.h>

#include <atomic>
#include <cstdio>
#include <string>

#include "platform/single_instance.hpp"

namespace {

constexpr UINT kPresentMessage = WM_APP + 1;

std::atomic<HWND> holder_window{nullptr};

void write_file(const wchar_t* path, const wchar_t* mode, const std::string& content) {
  if (FILE* file = _wfopen(path, mode)) {
    std::fwrite(content.data(), 1, content.size(), file);
    std::fclose(file);
  }
}

LRESULT CALLBACK window_procedure(HWND window, UINT message, WPARAM w, LPARAM l) {
  if (message == kPresentMessage) {
    if (IsIconic(window)) ShowWindow(window, SW_RESTORE);
    SetForegroundWindow(window);
    return 0;
  }
  if (message == WM_DESTROY) {
    PostQuitMessage(0);
    return 0;
  }
  return DefWindowProcW(window, message, w, l);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 4) return 2;
  const std::wstring calls = argv[3];
  const std::wstring stall_event = argc > 4 ? argv[4] : L"";
  vh::platform::Folders folders;
  folders.web_profile = argv[1];
  auto role = vh::platform::claim_single_instance(folders, [calls, stall_event] {
    write_file(calls.c_str(), L"ab", "show_window\n");
    if (!stall_event.empty()) {
      if (HANDLE event = OpenEventW(SYNCHRONIZE, FALSE, stall_event.c_str())) {
        WaitForSingleObject(event, 60000);
        CloseHandle(event);
      }
    }
    // On the window's thread, as the launcher presents its window on its UI thread.
    if (HWND window = holder_window.load()) {
      SendMessageTimeoutW(window, kPresentMessage, 0, 0, SMTO_NORMAL, 10000, nullptr);
    }
  });
  if (!role) {
    write_file(argv[2], L"wb", "error: " + role.message());
    return 3;
  }
  if (*role != vh::platform::InstanceRole::first) {
    write_file(argv[2], L"wb", *role == vh::platform::InstanceRole::handed_over ? "handed_over" : "other_unreachable");
    return 0;
  }
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof window_class;
  window_class.lpfnWndProc = window_procedure;
  window_class.hInstance = GetModuleHandleW(nullptr);
  window_class.lpszClassName = L"VhInstanceHolder";
  RegisterClassExW(&window_class);
  HWND window = CreateWindowExW(0, window_class.lpszClassName, L"Instance holder", WS_OVERLAPPEDWINDOW, 0, 0, 400,
                                300, nullptr, nullptr, window_class.hInstance, nullptr);
  if (!window) {
    // Wine without a display makes no windows: the claim is still held, until the test ends this process.
    write_file(argv[2], L"wb", "first, no window");
    Sleep(120000);
    return 0;
  }
  ShowWindow(window, SW_SHOWMINIMIZED);
  holder_window = window;
  write_file(argv[2], L"wb", "first");
  SetTimer(window, 1, 120000, [](HWND w, UINT, UINT_PTR, DWORD) { DestroyWindow(w); });
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  holder_window = nullptr;
  vh::platform::release_instance_claim();
  return 0;
}
