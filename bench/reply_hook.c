/* Preloaded into a program under the benchmark: reports the moment of the first
 * page-call answer whose text contains BENCH_REPLY_MARK, as CLOCK_MONOTONIC
 * nanoseconds on the descriptor BENCH_REPLY_FD, then stays out of the way. The
 * program itself is not changed. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

typedef void (*return_value_fn)(void* reply, void* value);
typedef char* (*to_string_fn)(void* value);
typedef void (*free_fn)(void*);

static int reported;

void webkit_script_message_reply_return_value(void* reply, void* value) {
  static return_value_fn real;
  if (!real) real = (return_value_fn)dlsym(RTLD_NEXT, "webkit_script_message_reply_return_value");
  if (!reported) {
    const char* mark = getenv("BENCH_REPLY_MARK");
    const char* fd_text = getenv("BENCH_REPLY_FD");
    to_string_fn to_string = (to_string_fn)dlsym(RTLD_DEFAULT, "jsc_value_to_string");
    free_fn release = (free_fn)dlsym(RTLD_DEFAULT, "g_free");
    if (mark && fd_text && to_string && release) {
      struct timespec t;
      clock_gettime(CLOCK_MONOTONIC, &t);
      char* text = to_string(value);
      if (text && strstr(text, mark)) {
        reported = 1;
        char line[32];
        int n = snprintf(line, sizeof line, "%lld\n", (long long)t.tv_sec * 1000000000LL + t.tv_nsec);
        if (write(atoi(fd_text), line, (size_t)n) < 0) {
        }
      }
      release(text);
    } else {
      reported = 1;
    }
  }
  real(reply, value);
}
