// Threads on POSIX: large stacks through pthread attributes, and a lower priority for background work.
#include "platform/thread.hpp"

#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "util/text.hpp"

namespace vh::platform {

namespace {

void* run_work(void* data) {
  (*static_cast<std::function<void()>*>(data))();
  return nullptr;
}

}  // namespace

Result<void> run_on_thread_with_stack(std::size_t stack_size, std::function<void()> work) {
  pthread_attr_t attributes;
  int error = pthread_attr_init(&attributes);
  if (error != 0) return make_error(errno_text(error));
  error = pthread_attr_setstacksize(&attributes, stack_size);
  pthread_t thread;
  if (error == 0) error = pthread_create(&thread, &attributes, run_work, &work);
  pthread_attr_destroy(&attributes);
  if (error != 0) return make_error(errno_text(error));
  pthread_join(thread, nullptr);
  return success();
}

void lower_current_thread_priority() {
  // On Linux a nice value belongs to a thread, and PRIO_PROCESS with a thread id sets that thread's alone.
  // Five steps down gives the window about three times this thread's share of a busy processor, while the
  // thread still runs at full speed on an idle one.
  constexpr int kSteps = 5;
#ifdef __linux__
  const id_t self = static_cast<id_t>(gettid());
#else
  const id_t self = 0;
#endif
  errno = 0;
  const int current = getpriority(PRIO_PROCESS, self);
  if (current == -1 && errno != 0) return;
  (void)setpriority(PRIO_PROCESS, self, current + kSteps);
}

}  // namespace vh::platform
