#pragma once
// The worker pool that runs task commands: their file work, the waits on child
// processes and probes, and the handling of finished service requests (the
// requests themselves run on the service client's transfer loop and hold no
// worker). It starts on first use, with one worker per processor, and is never
// joined: the process may end while tasks run.
#include <chrono>
#include <cstdint>
#include <functional>

namespace vorna {

class Runtime {
 public:
  static Runtime& instance();

  // Runs `job` on a worker. An exception that escapes `job` ends only that job.
  void post(std::function<void()> job);
  // Runs `job` on a worker after `delay`, without holding a worker meanwhile.
  void post_after(std::chrono::milliseconds delay, std::function<void()> job);
  // Tries one TCP connection to 127.0.0.1:port, closed at once, and gives `done`
  // (on a worker) whether it was established within `bound`. No worker waits
  // meanwhile: the attempt runs on the pool's event loop.
  void connect_loopback(std::uint16_t port, std::chrono::milliseconds bound, std::function<void(bool)> done);

 private:
  Runtime();
  struct Impl;
  Impl* impl_;
};

}  // namespace vorna
