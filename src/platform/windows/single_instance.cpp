// One launcher per user's data on Windows: a mutex of the logon session named after the web profile, and
// beside it a small shared memory block with the holder's process id. A later start finds the holder's
// window, restores it if minimized and brings it to the front itself: it was started by the user, so it may
// hand the foreground on (AllowSetForegroundWindow for the holder's own later focus changes). The system
// drops the mutex with the last handle, so a holder that crashed blocks nothing.
#include "platform/single_instance.hpp"

// <windows.h> goes first: the shell headers rely on its definitions.
#include <windows.h>

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "platform/windows/system_error.hpp"

namespace vh::platform {

namespace {

using Clock = std::chrono::steady_clock;

// A second start gives up on reaching the first after this long: it must end within a second.
constexpr auto kReachDeadline = std::chrono::milliseconds(800);
constexpr auto kReachPause = std::chrono::milliseconds(40);

std::mutex claim_mutex;
HANDLE held_mutex = nullptr;
HANDLE held_block = nullptr;

/** "Local\com.varnholt.launcher.<hash of the profile path, without letter case>": one per session and data. */
std::wstring instance_name(const Folders& folders) {
  std::wstring key = folders.web_profile.wstring();
  for (wchar_t& c : key) {
    if (c == L'/') c = L'\\';
  }
  if (!key.empty()) CharUpperBuffW(key.data(), static_cast<DWORD>(key.size()));
  std::uint64_t hash = 14695981039346656037ull;  // FNV-1a over the UTF-16 units
  for (wchar_t c : key) {
    hash ^= static_cast<std::uint16_t>(c);
    hash *= 1099511628211ull;
  }
  wchar_t hex[17];
  for (int i = 15; i >= 0; --i, hash >>= 4) hex[i] = L"0123456789abcdef"[hash & 0xf];
  hex[16] = L'\0';
  return std::wstring(L"Local\\com.varnholt.launcher.") + hex;
}

struct Search {
  DWORD process = 0;
  HWND found = nullptr;
};

BOOL CALLBACK match_window(HWND window, LPARAM data) {
  auto* search = reinterpret_cast<Search*>(data);
  DWORD owner_process = 0;
  GetWindowThreadProcessId(window, &owner_process);
  // The main window: top-level, unowned and visible (a minimized window still counts as visible).
  if (owner_process == search->process && GetWindow(window, GW_OWNER) == nullptr && IsWindowVisible(window)) {
    search->found = window;
    return FALSE;
  }
  return TRUE;
}

/** The holder's process id, once it has published it. */
DWORD holder_process(const std::wstring& name) {
  HANDLE block = OpenFileMappingW(FILE_MAP_READ, FALSE, (name + L".process").c_str());
  if (!block) return 0;
  DWORD process = 0;
  if (const void* view = MapViewOfFile(block, FILE_MAP_READ, 0, 0, sizeof(DWORD))) {
    process = *static_cast<const volatile DWORD*>(view);
    UnmapViewOfFile(view);
  }
  CloseHandle(block);
  return process;
}

bool show_holder_window(const std::wstring& name) {
  const DWORD process = holder_process(name);
  if (process == 0) return false;
  Search search{process, nullptr};
  EnumWindows(match_window, reinterpret_cast<LPARAM>(&search));
  if (!search.found) return false;
  AllowSetForegroundWindow(process);
  if (IsIconic(search.found)) ShowWindow(search.found, SW_RESTORE);
  SetForegroundWindow(search.found);
  return true;
}

}  // namespace

Result<InstanceRole> claim_single_instance(const Folders& folders, std::function<void()> /*show_window*/) {
  std::lock_guard guard(claim_mutex);
  if (held_mutex) return InstanceRole::first;
  if (folders.web_profile.empty()) return make_error("no web profile folder to name the instance after");
  const std::wstring name = instance_name(folders);
  // Owned by the calling thread from the start: the launcher's main thread, which lives as long as the process.
  HANDLE mutex = CreateMutexW(nullptr, TRUE, name.c_str());
  if (!mutex) return make_error("cannot create the instance mutex: " + windows::system_error_text(GetLastError()));
  const auto become_first = [&] {
    held_mutex = mutex;
    held_block = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, sizeof(DWORD),
                                    (name + L".process").c_str());
    if (held_block) {
      if (void* view = MapViewOfFile(held_block, FILE_MAP_WRITE, 0, 0, sizeof(DWORD))) {
        *static_cast<volatile DWORD*>(view) = GetCurrentProcessId();
        UnmapViewOfFile(view);
      }
    }
    return InstanceRole::first;
  };
  if (GetLastError() != ERROR_ALREADY_EXISTS) return become_first();
  // The holder may still be opening its window: look again until the deadline. A holder that ended meanwhile
  // leaves the mutex abandoned, and this start takes its place.
  const auto deadline = Clock::now() + kReachDeadline;
  for (;;) {
    const DWORD waited = WaitForSingleObject(mutex, 0);
    if (waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED) return become_first();
    if (show_holder_window(name)) {
      CloseHandle(mutex);
      return InstanceRole::handed_over;
    }
    if (Clock::now() >= deadline) break;
    std::this_thread::sleep_for(kReachPause);
  }
  CloseHandle(mutex);
  return InstanceRole::other_unreachable;
}

void release_instance_claim() {
  std::lock_guard guard(claim_mutex);
  if (held_block) CloseHandle(held_block);
  if (held_mutex) {
    ReleaseMutex(held_mutex);
    CloseHandle(held_mutex);
  }
  held_block = nullptr;
  held_mutex = nullptr;
}

}  // namespace vh::platform
