// Test helper (Windows): finds a window of the launcher that a user would see and answer, writes the texts shown
// in it to standard output (UTF-8, one a line) and presses its button, as a user would.
//
//   vh-window-probe.exe TITLE SECONDS            a message box titled TITLE: its OK button
//   vh-window-probe.exe TITLE SECONDS BUTTON     the visible button labelled BUTTON in the window titled TITLE
//                                                (the launcher's notice in place of its page)
//
// Exits 0 once it pressed the button, 1 when nothing of the kind showed within SECONDS, 2 on bad arguments.
//
// The one-launcher tests look at the launcher's main window itself (visible, top-level, unowned, titled TITLE)
// and at which window is in front:
//
//   vh-window-probe.exe --windows TITLE          one line per such window: "pid=N iconic=0|1 zoomed=0|1
//                                                foreground=0|1"; exits 0 (also when there is none)
//   vh-window-probe.exe --minimize TITLE SECONDS minimizes the one such window, as its title bar's button does,
//                                                then writes its line; exits 1 when none showed within SECONDS
//   vh-window-probe.exe --cover SECONDS          shows a window of its own in front of the others (another
//                                                program the user went to), writes "in front" once it is, and
//                                                keeps it until ended or SECONDS pass; exits 1 if it cannot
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

struct MainWindows {
  const wchar_t* title;
  std::vector<HWND> found;
};

BOOL CALLBACK collect_main_window(HWND window, LPARAM data) {
  auto* search = reinterpret_cast<MainWindows*>(data);
  if (IsWindowVisible(window) && GetWindow(window, GW_OWNER) == nullptr && text_of(window) == search->title) {
    search->found.push_back(window);
  }
  return TRUE;
}

std::vector<HWND> main_windows(const wchar_t* title) {
  MainWindows search{title, {}};
  EnumWindows(collect_main_window, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

void print_state(HWND window) {
  DWORD process = 0;
  GetWindowThreadProcessId(window, &process);
  std::printf("pid=%lu iconic=%d zoomed=%d foreground=%d\n", static_cast<unsigned long>(process),
              IsIconic(window) ? 1 : 0, IsZoomed(window) ? 1 : 0, GetForegroundWindow() == window ? 1 : 0);
}

LRESULT CALLBACK cover_procedure(HWND window, UINT message, WPARAM w, LPARAM l) {
  if (message == WM_DESTROY) {
    PostQuitMessage(0);
    return 0;
  }
  return DefWindowProcW(window, message, w, l);
}

int cover(int seconds) {
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof window_class;
  window_class.lpfnWndProc = cover_procedure;
  window_class.hInstance = GetModuleHandleW(nullptr);
  window_class.lpszClassName = L"VhWindowProbeCover";
  RegisterClassExW(&window_class);
  HWND window = CreateWindowExW(0, window_class.lpszClassName, L"Another program", WS_OVERLAPPEDWINDOW, 40, 40, 400,
                                300, nullptr, nullptr, window_class.hInstance, nullptr);
  if (!window) return 1;
  ShowWindow(window, SW_SHOWNORMAL);
  SetForegroundWindow(window);
  if (GetForegroundWindow() != window) return 1;
  std::printf("in front\n");
  std::fflush(stdout);
  SetTimer(window, 1, static_cast<UINT>(seconds) * 1000u, [](HWND w, UINT, UINT_PTR, DWORD) { DestroyWindow(w); });
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  return 0;
}

int run_mode(int argc, wchar_t** argv) {
  if (argc == 3 && std::wcscmp(argv[1], L"--cover") == 0) return cover(_wtoi(argv[2]));
  if (argc == 3 && std::wcscmp(argv[1], L"--windows") == 0) {
    for (HWND window : main_windows(argv[2])) print_state(window);
    std::fflush(stdout);
    return 0;
  }
  if (argc == 4 && std::wcscmp(argv[1], L"--minimize") == 0) {
    const int tenths = _wtoi(argv[3]) * 10;
    for (int i = 0; i < tenths; ++i, Sleep(100)) {
      const std::vector<HWND> found = main_windows(argv[2]);
      if (found.size() != 1) continue;
      // What the minimize button sends: the window's own procedure handles it as it would a user's click.
      SendMessageW(found.front(), WM_SYSCOMMAND, SC_MINIMIZE, 0);
      print_state(found.front());
      std::fflush(stdout);
      return 0;
    }
    return 1;
  }
  return 2;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc >= 2 && std::wcsncmp(argv[1], L"--", 2) == 0) return run_mode(argc, argv);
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
