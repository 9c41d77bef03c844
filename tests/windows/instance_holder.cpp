// Test helper (Windows): claims the launcher data of the web profile folder given as its first argument, and
// when it is the first holds the claim behind a minimized top-level window until that window is closed (or
// 120 s pass). Writes its role ("first", "first, no window", "handed_over", "other_unreachable" or "error: TEXT") to the file
// given as its second argument once its window is up (at once for any other role).
#include <windows.h>

#include <cstdio>
#include <string>

#include "platform/single_instance.hpp"

namespace {

void write_file(const wchar_t* path, const std::string& content) {
  if (FILE* file = _wfopen(path, L"wb")) {
    std::fwrite(content.data(), 1, content.size(), file);
    std::fclose(file);
  }
}

LRESULT CALLBACK window_procedure(HWND window, UINT message, WPARAM w, LPARAM l) {
  if (message == WM_DESTROY) {
    PostQuitMessage(0);
    return 0;
  }
  return DefWindowProcW(window, message, w, l);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 3) return 2;
  vh::platform::Folders folders;
  folders.web_profile = argv[1];
  auto role = vh::platform::claim_single_instance(folders, {});
  if (!role) {
    write_file(argv[2], "error: " + role.message());
    return 3;
  }
  if (*role != vh::platform::InstanceRole::first) {
    write_file(argv[2], *role == vh::platform::InstanceRole::handed_over ? "handed_over" : "other_unreachable");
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
    write_file(argv[2], "first, no window");
    Sleep(120000);
    return 0;
  }
  ShowWindow(window, SW_SHOWMINIMIZED);
  write_file(argv[2], "first");
  SetTimer(window, 1, 120000, [](HWND w, UINT, UINT_PTR, DWORD) { DestroyWindow(w); });
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  vh::platform::release_instance_claim();
  return 0;
}
