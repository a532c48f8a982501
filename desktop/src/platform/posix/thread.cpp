// A thread with a stack of a chosen size, waited for.
#include <pthread.h>

#include "platform/platform.hpp"

namespace vorna::platform {

namespace {

// `data` is the caller's std::function, which outlives this thread because
// run_on_thread_with_stack joins it before returning.
void* run_body(void* data) {
  (*static_cast<const std::function<void()>*>(data))();
  return nullptr;
}

}  // namespace

bool run_on_thread_with_stack(std::size_t stack_bytes, const std::function<void()>& body) {
  pthread_attr_t attributes;
  if (pthread_attr_init(&attributes) != 0) return false;
  pthread_t thread;
  // The body never runs when the stack size is refused (one below the system's minimum, for
  // instance); the attributes are destroyed either way.
  bool made = pthread_attr_setstacksize(&attributes, stack_bytes) == 0 &&
              pthread_create(&thread, &attributes, run_body, const_cast<std::function<void()>*>(&body)) == 0;
  pthread_attr_destroy(&attributes);
  if (!made) return false;
  pthread_join(thread, nullptr);
  return true;
}

}  // namespace vorna::platform
