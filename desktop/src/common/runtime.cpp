#include "common/runtime.hpp"

#include <memory>
#include <thread>

#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/thread_pool.hpp>

namespace vorna {
namespace {

// A worker must outlive any job: callers answer their own failures, this only
// keeps an escaping exception from ending the process.
void run_contained(const std::function<void()>& job) {
  try {
    job();
  } catch (...) {
  }
}

}  // namespace

struct Runtime::Impl {
  asio::thread_pool pool{std::max(1u, std::thread::hardware_concurrency())};
};

Runtime::Runtime() : impl_(new Impl) {}

Runtime& Runtime::instance() {
  // Deliberately leaked: workers are cut off at process exit, never joined.
  static auto* runtime = new Runtime();
  return *runtime;
}

void Runtime::post(std::function<void()> job) {
  asio::post(impl_->pool, [job = std::move(job)] { run_contained(job); });
}

void Runtime::post_after(std::chrono::milliseconds delay, std::function<void()> job) {
  auto timer = std::make_shared<asio::steady_timer>(impl_->pool.get_executor(), delay);
  timer->async_wait([timer, job = std::move(job)](const std::error_code&) { run_contained(job); });
}

}  // namespace vorna
