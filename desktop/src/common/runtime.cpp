#include "common/runtime.hpp"

#include <memory>
#include <thread>

#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/thread_pool.hpp>

namespace vorna {

struct Runtime::Impl {
  asio::thread_pool pool{std::max(1u, std::thread::hardware_concurrency())};
};

Runtime::Runtime() : impl_(new Impl) {}

Runtime& Runtime::instance() {
  // Deliberately leaked: workers are cut off at process exit, never joined.
  static Runtime* runtime = new Runtime();
  return *runtime;
}

void Runtime::post(std::function<void()> job) { asio::post(impl_->pool, std::move(job)); }

void Runtime::post_after(std::chrono::milliseconds delay, std::function<void()> job) {
  auto timer = std::make_shared<asio::steady_timer>(impl_->pool.get_executor(), delay);
  timer->async_wait([timer, job = std::move(job)](const std::error_code&) { job(); });
}

}  // namespace vorna
