// Large-stack threads on Windows: _beginthreadex with the size as the stack's reservation (not its commit),
// so the thread only takes the memory it touches. The C runtime's own start keeps its per-thread state sound.
#include "platform/thread.hpp"

#include <windows.h>
#include <process.h>

#include <cerrno>
#include <cstring>

#include "platform/windows/system_error.hpp"
#include "util/text.hpp"

namespace vh::platform {

namespace {

unsigned __stdcall run_work(void* data) {
  (*static_cast<std::function<void()>*>(data))();
  return 0;
}

}  // namespace

Result<void> run_on_thread_with_stack(std::size_t stack_size, std::function<void()> work) {
  if (stack_size > 0xffffffffu) return make_error("stack size too large");
  _doserrno = 0;
  const auto handle = _beginthreadex(nullptr, static_cast<unsigned>(stack_size), run_work, &work,
                                     STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  if (handle == 0) {
    // The runtime keeps the system's code when the system refused; errno alone says less.
    if (_doserrno != 0) return make_error(windows::system_error_text(_doserrno));
    return make_error(errno_text(errno));
  }
  const auto thread = reinterpret_cast<HANDLE>(handle);
  WaitForSingleObject(thread, INFINITE);
  CloseHandle(thread);
  return success();
}

void lower_current_thread_priority() {
  (void)SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_BELOW_NORMAL);
}

}  // namespace vh::platform
