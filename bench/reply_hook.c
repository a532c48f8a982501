/* Preloaded into a program under the benchmark: reports the moment of the first
 * page-call answer whose text contains BENCH_REPLY_MARK, as CLOCK_MONOTONIC
 * nanoseconds on the descriptor BENCH_REPLY_FD, then stays out of the way. An
 * answer reaches the page either inline in the call's reply or as the body the
 * page fetches (streamed from memory); both are watched. Only a text of an
 * answer's shape counts, {"ok": ...}: the page's own files go through the same
 * stream call, and its script names the same keys. The program itself is not
 * changed. */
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
typedef void* (*stream_fn)(void* bytes);
typedef const void* (*bytes_data_fn)(void* bytes, size_t* size);

static const char answer_start[] = "{\"ok\":";

static int reported;

/* Whether `text` is an answer that carries the mark. */
static int is_marked_answer(const char* text, size_t size) {
  const char* mark = getenv("BENCH_REPLY_MARK");
  size_t start = sizeof answer_start - 1;
  if (!mark || !text || size < start || memcmp(text, answer_start, start) != 0) return 0;
  return memmem(text, size, mark, strlen(mark)) != NULL;
}

static void report(const struct timespec* t) {
  reported = 1;
  const char* fd_text = getenv("BENCH_REPLY_FD");
  if (!fd_text) return;
  char line[32];
  int n = snprintf(line, sizeof line, "%lld\n", (long long)t->tv_sec * 1000000000LL + t->tv_nsec);
  if (write(atoi(fd_text), line, (size_t)n) < 0) {
  }
}

void* g_memory_input_stream_new_from_bytes(void* bytes) {
  static stream_fn real;
  if (!real) real = (stream_fn)dlsym(RTLD_NEXT, "g_memory_input_stream_new_from_bytes");
  if (!reported) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    bytes_data_fn data = (bytes_data_fn)dlsym(RTLD_DEFAULT, "g_bytes_get_data");
    size_t size = 0;
    const void* at = data ? data(bytes, &size) : NULL;
    if (is_marked_answer(at, size)) report(&t);
  }
  return real(bytes);
}

void webkit_script_message_reply_return_value(void* reply, void* value) {
  static return_value_fn real;
  if (!real) real = (return_value_fn)dlsym(RTLD_NEXT, "webkit_script_message_reply_return_value");
  if (!reported) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    to_string_fn to_string = (to_string_fn)dlsym(RTLD_DEFAULT, "jsc_value_to_string");
    free_fn release = (free_fn)dlsym(RTLD_DEFAULT, "g_free");
    if (to_string && release) {
      char* text = to_string(value);
      if (text && is_marked_answer(text, strlen(text))) report(&t);
      release(text);
    }
  }
  real(reply, value);
}
