#pragma once
// The worker pool that runs task commands. It starts on first use, with one
// worker per processor, and is never joined: the process may end while tasks run.
#include <chrono>
#include <functional>

namespace vorna {

class Runtime {
 public:
  static Runtime& instance();

  // Runs `job` on a worker.
  void post(std::function<void()> job);
  // Runs `job` on a worker after `delay`, without holding a worker meanwhile.
  void post_after(std::chrono::milliseconds delay, std::function<void()> job);

 private:
  Runtime();
  struct Impl;
  Impl* impl_;
};

}  // namespace vorna
