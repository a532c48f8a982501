/* Starts a program and watches it from outside on the X server: the moment its
 * main window is mapped and the first frame in which the window shows content
 * (not one flat colour), plus the moment of the first matching page-call answer
 * reported through a pipe by the answer hook (reply_hook.c, preloaded).
 *
 *   bench-probe TIMEOUT_S -- PROGRAM [ARG...]
 *
 * Prints "pid P map MS paint MS reply MS" (milliseconds since the start, -1 when
 * not seen), then keeps the program running until its standard input ends, and
 * then ends the program's process group. */
#define _GNU_SOURCE
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xdamage.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static long long now_ns(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (long long)t.tv_sec * 1000000000LL + t.tv_nsec;
}

static int ignore_errors(Display* d, XErrorEvent* e) {
  (void)d;
  (void)e;
  return 0;
}

/* Content: more than 0.5% of sampled pixels differ from the top-left one. */
static int shows_content(Display* d, Window w, int width, int height) {
  XImage* image = XGetImage(d, w, 0, 0, (unsigned)width, (unsigned)height, AllPlanes, ZPixmap);
  if (!image) return 0;
  unsigned long first = XGetPixel(image, 0, 0);
  long differ = 0, total = 0;
  for (int y = 0; y < height; y += 3)
    for (int x = 0; x < width; x += 3) {
      ++total;
      if (XGetPixel(image, x, y) != first) ++differ;
    }
  XDestroyImage(image);
  return differ * 200 > total;
}

int main(int argc, char** argv) {
  if (argc < 4 || strcmp(argv[2], "--") != 0) {
    fprintf(stderr, "usage: bench-probe TIMEOUT_S -- PROGRAM [ARG...]\n");
    return 2;
  }
  double timeout_s = atof(argv[1]);
  Display* d = XOpenDisplay(NULL);
  if (!d) {
    fprintf(stderr, "bench-probe: no display\n");
    return 2;
  }
  XSetErrorHandler(ignore_errors);
  int damage_event, damage_error;
  if (!XDamageQueryExtension(d, &damage_event, &damage_error)) {
    fprintf(stderr, "bench-probe: no DAMAGE extension\n");
    return 2;
  }
  Window root = DefaultRootWindow(d);
  XSelectInput(d, root, SubstructureNotifyMask);
  XSync(d, False);
  fcntl(ConnectionNumber(d), F_SETFD, FD_CLOEXEC);

  int pipe_fds[2];
  if (pipe2(pipe_fds, O_CLOEXEC) != 0) return 2;
  long long start = now_ns();
  pid_t pid = fork();
  if (pid == 0) {
    setpgid(0, 0);
    int fd = dup(pipe_fds[1]); /* without close-on-exec */
    char text[16];
    snprintf(text, sizeof text, "%d", fd);
    setenv("BENCH_REPLY_FD", text, 1);
    execvp(argv[3], argv + 3);
    _exit(127);
  }
  setpgid(pid, pid);
  close(pipe_fds[1]);

  Window main_window = 0;
  int width = 0, height = 0;
  long long map_ns = -1, paint_ns = -1, reply_ns = -1;
  long long deadline = start + (long long)(timeout_s * 1e9);
  int pipe_open = 1;
  while ((map_ns < 0 || paint_ns < 0 || (reply_ns < 0 && pipe_open)) && now_ns() < deadline) {
    while (XPending(d)) {
      XEvent e;
      XNextEvent(d, &e);
      long long t = now_ns();
      if (e.type == CreateNotify && !e.xcreatewindow.override_redirect && e.xcreatewindow.width >= 200 &&
          !main_window) {
        main_window = e.xcreatewindow.window;
        width = e.xcreatewindow.width;
        height = e.xcreatewindow.height;
        XDamageCreate(d, main_window, XDamageReportNonEmpty);
      } else if (e.type == ConfigureNotify && e.xconfigure.window == main_window) {
        width = e.xconfigure.width;
        height = e.xconfigure.height;
      } else if (e.type == MapNotify && e.xmap.window == main_window && map_ns < 0) {
        map_ns = t - start;
      } else if (e.type == damage_event + XDamageNotify) {
        XDamageNotifyEvent* de = (XDamageNotifyEvent*)&e;
        XDamageSubtract(d, de->damage, None, None);
        if (paint_ns < 0 && map_ns >= 0 && shows_content(d, main_window, width, height)) paint_ns = t - start;
      }
    }
    struct pollfd fds[2] = {{ConnectionNumber(d), POLLIN, 0}, {pipe_fds[0], POLLIN, 0}};
    poll(fds, pipe_open ? 2 : 1, 20);
    if (pipe_open && (fds[1].revents & (POLLIN | POLLHUP))) {
      char line[64];
      ssize_t got = read(pipe_fds[0], line, sizeof line - 1);
      if (got <= 0) {
        pipe_open = 0;
      } else if (reply_ns < 0) {
        line[got] = 0;
        reply_ns = atoll(line) - start;
      }
    }
    if (waitpid(pid, NULL, WNOHANG) == pid) {
      pid = -1;
      break;
    }
  }
  /* A paint that came before the probe looked (no damage since): look once more. */
  if (paint_ns < 0 && map_ns >= 0 && main_window && shows_content(d, main_window, width, height))
    paint_ns = now_ns() - start;
  printf("pid %d map %.3f paint %.3f reply %.3f\n", (int)pid, map_ns < 0 ? -1.0 : map_ns / 1e6,
         paint_ns < 0 ? -1.0 : paint_ns / 1e6, reply_ns < 0 ? -1.0 : reply_ns / 1e6);
  fflush(stdout);
  if (pid > 0) {
    char buffer[256];
    while (read(0, buffer, sizeof buffer) > 0) {
    }
    kill(-pid, SIGTERM);
    for (int i = 0; i < 100 && waitpid(pid, NULL, WNOHANG) == 0; ++i) usleep(20000);
    kill(-pid, SIGKILL);
    waitpid(pid, NULL, 0);
  }
  XCloseDisplay(d);
  return 0;
}
