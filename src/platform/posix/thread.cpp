// Large-stack threads on POSIX: pthread attributes carry the stack size.
#include "platform/thread.hpp"

#include <pthread.h>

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

}  // namespace vh::platform
