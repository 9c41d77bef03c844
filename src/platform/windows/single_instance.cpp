// One launcher per user's data on Windows, as on Linux: the first start holds a claim and listens, a later start
// asks it to show its window and ends. The claim is a mutex of the logon session named after the web profile;
// the holder listens on a named pipe of the same name and session (instance_pipe.hpp) and shows its own window
// when asked. The later start, being the one the user just made, lets the holder take the foreground first. The
// system drops the mutex with the last handle and the pipe with its process, so a holder that crashed blocks
// nothing.
#include "platform/single_instance.hpp"

// <windows.h> goes first: the shell headers rely on its definitions.
#include <windows.h>

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "platform/windows/instance_pipe.hpp"
#include "platform/windows/system_error.hpp"

namespace vh::platform {

namespace {

using Clock = std::chrono::steady_clock;

// A second start gives up on reaching the first after this long: it must end within a second.
constexpr auto kReachDeadline = std::chrono::milliseconds(800);
constexpr auto kReachPause = std::chrono::milliseconds(40);

std::mutex claim_mutex;
HANDLE held_mutex = nullptr;
windows::InstancePipeListener* listener = nullptr;

/** "com.varnholt.launcher.<hash of the profile path, without letter case>": one per user's data. */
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
  return std::wstring(L"com.varnholt.launcher.") + hex;
}

/** The session's mutex: "Local\" is this logon session's namespace. */
std::wstring mutex_name(const std::wstring& instance) { return L"Local\\" + instance; }

/** Pipe names are the machine's, not the session's: the session's number keeps two sessions of a user apart. */
std::wstring pipe_name(const std::wstring& instance) {
  DWORD session = 0;
  ProcessIdToSessionId(GetCurrentProcessId(), &session);
  return L"\\\\.\\pipe\\" + instance + L".session" + std::to_wstring(session);
}

}  // namespace

Result<InstanceRole> claim_single_instance(const Folders& folders, std::function<void()> show_window) {
  std::lock_guard guard(claim_mutex);
  if (held_mutex) return InstanceRole::first;
  if (folders.web_profile.empty()) return make_error("no web profile folder to name the instance after");
  const std::wstring instance = instance_name(folders);
  const std::wstring claim_name = mutex_name(instance);
  // Owned by the calling thread from the start: the launcher's main thread, which lives as long as the process.
  HANDLE mutex = CreateMutexW(nullptr, TRUE, claim_name.c_str());
  if (!mutex) return make_error("cannot create the instance mutex: " + windows::system_error_text(GetLastError()));
  const auto become_first = [&]() -> Result<InstanceRole> {
    held_mutex = mutex;
    auto listening = windows::listen_for_later_starts(pipe_name(instance), std::move(show_window));
    // Still the one launcher without it: later starts find the mutex and end, they only cannot show this window.
    if (!listening) return listening.error();
    listener = *listening;
    return InstanceRole::first;
  };
  if (GetLastError() != ERROR_ALREADY_EXISTS) return become_first();
  // The holder may still be starting (not listening yet) or just ending: ask again until the deadline. A holder
  // that ended meanwhile leaves the mutex abandoned, and this start takes its place.
  const auto deadline = Clock::now() + kReachDeadline;
  const std::wstring pipe = pipe_name(instance);
  for (;;) {
    const DWORD waited = WaitForSingleObject(mutex, 0);
    if (waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED) return become_first();
    if (windows::ask_holder_to_show(pipe, deadline)) {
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
  // The pipe first: a start in between finds the mutex still held and no pipe, and asks again until it is free.
  windows::stop_listening(listener);
  listener = nullptr;
  if (held_mutex) {
    ReleaseMutex(held_mutex);
    CloseHandle(held_mutex);
  }
  held_mutex = nullptr;
}

}  // namespace vh::platform
