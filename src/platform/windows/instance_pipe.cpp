// The instance pipe on Windows. One pipe instance: the holder serves one later start at a time (another waits in
// WaitNamedPipe), reads "show", calls `show_window`, writes "shown", and waits for the caller to close its end
// before disconnecting, because disconnecting drops what the caller has not read yet. Every read and write is
// overlapped and waited for a bounded time, so neither side can hang the other; the listener's wait for the
// next caller ends when it is stopped.
#include "platform/windows/instance_pipe.hpp"

// <windows.h> goes first: the other system headers rely on its definitions.
#include <windows.h>
#include <process.h>

#include <string_view>
#include <vector>

#include "platform/windows/system_error.hpp"

namespace vh::platform::windows {

struct InstancePipeListener {
  HANDLE pipe = INVALID_HANDLE_VALUE;  // closed by the listening thread as it ends
  HANDLE io_done = nullptr;            // the thread's overlapped operations; closed by the thread too
  HANDLE stop = nullptr;               // manual reset, set by stop_listening
  HANDLE thread = nullptr;
  std::function<void()> show_window;
};

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::string_view kShowRequest = "show\n";
constexpr std::string_view kShownAnswer = "shown\n";
constexpr DWORD kBufferSize = 64;
// How long the holder gives a connected caller to send its request, and then to read the answer and close.
constexpr auto kCallerLimit = std::chrono::milliseconds(1000);
// How long stopping waits for the listening thread.
constexpr DWORD kStopLimitMs = 2000;

DWORD milliseconds_left(Clock::time_point deadline) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left > 0 ? static_cast<DWORD>(left) : 0;
}

/** The user `token` belongs to, kept in `buffer`; null when it cannot be read. */
PSID token_user(HANDLE token, std::vector<unsigned char>& buffer) {
  DWORD size = 0;
  GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  if (size == 0) return nullptr;
  buffer.assign(size, 0);
  if (!GetTokenInformation(token, TokenUser, buffer.data(), size, &size)) return nullptr;
  return reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid;
}

PSID process_user(HANDLE process, std::vector<unsigned char>& buffer) {
  HANDLE token = nullptr;
  if (!OpenProcessToken(process, TOKEN_QUERY, &token)) return nullptr;
  PSID user = token_user(token, buffer);
  CloseHandle(token);
  return user;
}

/** Whether process `id` runs as the user this process runs as (a process it may not look into does not). */
bool runs_as_this_user(DWORD id) {
  std::vector<unsigned char> own_buffer;
  std::vector<unsigned char> other_buffer;
  PSID own = process_user(GetCurrentProcess(), own_buffer);
  HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, id);
  if (!own || !process) {
    if (process) CloseHandle(process);
    return false;
  }
  PSID other = process_user(process, other_buffer);
  CloseHandle(process);
  return other && EqualSid(own, other);
}

/** A security descriptor whose one entry gives this process's user, and nobody else, access to the pipe. */
struct UserOnlyAccess {
  std::vector<unsigned char> user;
  std::vector<unsigned char> acl;
  SECURITY_DESCRIPTOR descriptor{};
  SECURITY_ATTRIBUTES attributes{};

  bool make() {
    PSID sid = process_user(GetCurrentProcess(), user);
    if (!sid) return false;
    const DWORD size = sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) - sizeof(DWORD) + GetLengthSid(sid);
    acl.assign(size, 0);
    auto* list = reinterpret_cast<ACL*>(acl.data());
    if (!InitializeAcl(list, size, ACL_REVISION) || !AddAccessAllowedAce(list, ACL_REVISION, GENERIC_ALL, sid) ||
        !InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION) ||
        !SetSecurityDescriptorDacl(&descriptor, TRUE, list, FALSE)) {
      return false;
    }
    attributes = SECURITY_ATTRIBUTES{sizeof attributes, &descriptor, FALSE};
    return true;
  }
};

/**
 * Waits for an overlapped operation that `started` on `pipe` until it ends, `limit_ms` pass or `stop` (may be
 * null) is set; in the last two cases it is cancelled. True when it ended well; `moved` is then its byte count.
 */
bool finish(HANDLE pipe, OVERLAPPED& overlapped, BOOL started, HANDLE stop, DWORD limit_ms, DWORD& moved) {
  moved = 0;
  if (!started && GetLastError() != ERROR_IO_PENDING) return false;
  const HANDLE waits[2] = {overlapped.hEvent, stop};
  if (WaitForMultipleObjects(stop ? 2 : 1, waits, FALSE, limit_ms) != WAIT_OBJECT_0) {
    CancelIo(pipe);
    // A cancelled pipe operation completes at once; it must have before `overlapped` goes away.
    GetOverlappedResult(pipe, &overlapped, &moved, TRUE);
    return false;
  }
  return GetOverlappedResult(pipe, &overlapped, &moved, FALSE) != FALSE;
}

/** Reads up to a line break (the requests are one word), until `deadline`. */
std::string read_line(HANDLE pipe, OVERLAPPED& overlapped, HANDLE stop, Clock::time_point deadline) {
  std::string text;
  char buffer[kBufferSize];
  while (text.size() < kBufferSize && text.find('\n') == std::string::npos) {
    const DWORD left = milliseconds_left(deadline);
    if (left == 0) break;
    ResetEvent(overlapped.hEvent);
    const BOOL started =
        ReadFile(pipe, buffer, kBufferSize - static_cast<DWORD>(text.size()), nullptr, &overlapped);
    DWORD got = 0;
    if (!finish(pipe, overlapped, started, stop, left, got) || got == 0) break;
    text.append(buffer, got);
  }
  return text;
}

bool write_all(HANDLE pipe, OVERLAPPED& overlapped, HANDLE stop, std::string_view text, Clock::time_point deadline) {
  while (!text.empty()) {
    const DWORD left = milliseconds_left(deadline);
    if (left == 0) return false;
    ResetEvent(overlapped.hEvent);
    const BOOL started = WriteFile(pipe, text.data(), static_cast<DWORD>(text.size()), nullptr, &overlapped);
    DWORD sent = 0;
    if (!finish(pipe, overlapped, started, stop, left, sent) || sent == 0) return false;
    text.remove_prefix(sent);
  }
  return true;
}

enum class Caller { connected, gone, stopped };

/** Waits for the next caller, or until the listener is stopped. */
Caller wait_for_caller(InstancePipeListener& listener, OVERLAPPED& overlapped) {
  ResetEvent(overlapped.hEvent);
  if (!ConnectNamedPipe(listener.pipe, &overlapped)) {
    const DWORD error = GetLastError();
    if (error == ERROR_PIPE_CONNECTED) return Caller::connected;  // came between two waits
    if (error == ERROR_NO_DATA) return Caller::gone;              // came and went already
    if (error != ERROR_IO_PENDING) return Caller::stopped;        // the pipe is unusable: listening ends
  }
  const HANDLE waits[2] = {listener.stop, overlapped.hEvent};
  DWORD unused = 0;
  if (WaitForMultipleObjects(2, waits, FALSE, INFINITE) != WAIT_OBJECT_0 + 1) {
    CancelIo(listener.pipe);
    GetOverlappedResult(listener.pipe, &overlapped, &unused, TRUE);
    return Caller::stopped;
  }
  return GetOverlappedResult(listener.pipe, &overlapped, &unused, FALSE) ? Caller::connected : Caller::gone;
}

void answer(InstancePipeListener& listener, OVERLAPPED& overlapped) {
  if (read_line(listener.pipe, overlapped, listener.stop, Clock::now() + kCallerLimit) != kShowRequest) return;
  if (listener.show_window) listener.show_window();
  const auto deadline = Clock::now() + kCallerLimit;
  if (!write_all(listener.pipe, overlapped, listener.stop, kShownAnswer, deadline)) return;
  // The caller closes its end once it read the answer: that read ends with a broken pipe.
  char rest[kBufferSize];
  while (milliseconds_left(deadline) > 0) {
    ResetEvent(overlapped.hEvent);
    const BOOL started = ReadFile(listener.pipe, rest, sizeof rest, nullptr, &overlapped);
    DWORD got = 0;
    if (!finish(listener.pipe, overlapped, started, listener.stop, milliseconds_left(deadline), got)) return;
  }
}

unsigned __stdcall serve(void* data) {
  auto& listener = *static_cast<InstancePipeListener*>(data);
  OVERLAPPED overlapped{};
  overlapped.hEvent = listener.io_done;
  for (;;) {
    const Caller caller = wait_for_caller(listener, overlapped);
    if (caller == Caller::stopped) break;
    if (caller == Caller::connected) answer(listener, overlapped);
    DisconnectNamedPipe(listener.pipe);
  }
  // Closed here, even when stopping gave up waiting for this thread: the name is free for the next holder.
  CloseHandle(listener.pipe);
  CloseHandle(listener.io_done);
  return 0;
}

}  // namespace

Result<InstancePipeListener*> listen_for_later_starts(const std::wstring& pipe_name,
                                                     std::function<void()> show_window) {
  UserOnlyAccess access;
  if (!access.make()) {
    return make_error("cannot limit the instance pipe to this user: " + system_error_text(GetLastError()));
  }
  HANDLE pipe =
      CreateNamedPipeW(pipe_name.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_FIRST_PIPE_INSTANCE | FILE_FLAG_OVERLAPPED,
                       PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1, kBufferSize,
                       kBufferSize, 0, &access.attributes);
  if (pipe == INVALID_HANDLE_VALUE) {
    return make_error("cannot listen on the instance pipe: " + system_error_text(GetLastError()));
  }
  auto* listener = new InstancePipeListener{pipe, CreateEventW(nullptr, TRUE, FALSE, nullptr),
                                            CreateEventW(nullptr, TRUE, FALSE, nullptr), nullptr,
                                            std::move(show_window)};
  if (listener->io_done && listener->stop) {
    listener->thread = reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, serve, listener, 0, nullptr));
  }
  if (!listener->thread) {
    const std::string reason = system_error_text(GetLastError());
    for (HANDLE handle : {listener->pipe, listener->io_done, listener->stop}) {
      if (handle) CloseHandle(handle);
    }
    delete listener;
    return make_error("cannot start listening on the instance pipe: " + reason);
  }
  return listener;
}

void stop_listening(InstancePipeListener* listener) {
  if (!listener) return;
  SetEvent(listener->stop);
  // Still inside `show_window` after the bound: the thread keeps the listener until the process ends.
  if (WaitForSingleObject(listener->thread, kStopLimitMs) != WAIT_OBJECT_0) return;
  CloseHandle(listener->thread);
  CloseHandle(listener->stop);
  delete listener;
}

bool ask_holder_to_show(const std::wstring& pipe_name, Clock::time_point deadline) {
  HANDLE pipe = INVALID_HANDLE_VALUE;
  for (;;) {
    // Identification only: the holder may learn who asks, never act as this process.
    pipe = CreateFileW(pipe_name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                       FILE_FLAG_OVERLAPPED | SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION, nullptr);
    if (pipe != INVALID_HANDLE_VALUE) break;
    // No pipe: the holder is not listening yet, or no more. Busy: it is answering another start.
    if (GetLastError() != ERROR_PIPE_BUSY) return false;
    const DWORD left = milliseconds_left(deadline);
    if (left == 0 || !WaitNamedPipeW(pipe_name.c_str(), left)) return false;
  }
  bool shown = false;
  ULONG holder = 0;
  OVERLAPPED overlapped{};
  overlapped.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (overlapped.hEvent && GetNamedPipeServerProcessId(pipe, &holder) && runs_as_this_user(holder)) {
    // This start is the one the user made, so it may take the foreground: it hands that right to the holder,
    // whose window is to come to the front.
    AllowSetForegroundWindow(holder);
    shown = write_all(pipe, overlapped, nullptr, kShowRequest, deadline) &&
            read_line(pipe, overlapped, nullptr, deadline) == kShownAnswer;
  }
  if (overlapped.hEvent) CloseHandle(overlapped.hEvent);
  CloseHandle(pipe);
  return shown;
}

}  // namespace vh::platform::windows
