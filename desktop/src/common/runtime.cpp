#include "common/runtime.hpp"

#include <memory>
#include <thread>

#include <asio/ip/tcp.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>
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

void Runtime::connect_loopback(std::uint16_t port, std::chrono::milliseconds bound, std::function<void(bool)> done) {
  // The attempt and its bound share a strand: whichever ends first settles it.
  struct Attempt {
    explicit Attempt(const asio::strand<asio::thread_pool::executor_type>& strand) : socket(strand), timer(strand) {}
    asio::ip::tcp::socket socket;
    asio::steady_timer timer;
    std::function<void(bool)> done;
    bool settled = false;
    void settle(bool connected) {
      if (settled) return;
      settled = true;
      std::error_code ignored;
      timer.cancel();
      socket.close(ignored);
      run_contained([&] { done(connected); });
    }
  };
  auto attempt = std::make_shared<Attempt>(asio::make_strand(impl_->pool));
  attempt->done = std::move(done);
  asio::post(attempt->socket.get_executor(), [attempt, port, bound] {
    attempt->timer.expires_after(bound);
    attempt->timer.async_wait([attempt](const std::error_code& error) {
      if (!error) attempt->settle(false);
    });
    const asio::ip::tcp::endpoint target(asio::ip::address_v4::loopback(), port);
    attempt->socket.async_connect(target, [attempt](const std::error_code& error) { attempt->settle(!error); });
  });
}

}  // namespace vorna
