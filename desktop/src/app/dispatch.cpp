/*
 * Builds the command table once, the rows of the four groups followed by an index by name, and
 * routes each page call through it. Immediate rows run on the calling thread. Other rows first run
 * their optional `arrive` step on the calling thread and then run as a task posted to the Runtime.
 * Every body runs under `run_guarded`, so an exception becomes a single failure answer.
 */
#include <atomic>
#include <exception>
#include <memory>
#include <unordered_map>

#include "app/commands.hpp"
#include "common/runtime.hpp"
#include "common/text.hpp"
#include "shell/app.hpp"

namespace vorna {
namespace {

// All rows are appended before `by_name` takes their addresses, because a later growth of `rows`
// would move them. When two rows share a name, `emplace` keeps the first.
struct Table {
  std::vector<CommandRow> rows;
  std::unordered_map<std::string_view, const CommandRow*> by_name;

  Table() {
    add_immediate_rows(rows);
    add_deep_link_rows(rows);
    add_service_rows(rows);
    add_workspace_rows(rows);
    for (const CommandRow& row : rows) by_name.emplace(row.name, &row);
  }
};

// A function-local static, built on the first call; C++ makes that initialisation run only once,
// even when several threads race to it.
const Table& table() {
  static const Table instance;
  return instance;
}

// Runs a row, turning an escaping exception into a failure answer. The reply is
// shared so a body that threw after answering is not answered twice.
void run_guarded(const CommandRun& run, const Json& args, const CommandContext& ctx, Reply reply) {
  auto answered = std::make_shared<std::atomic<bool>>(false);
  auto shared = std::make_shared<Reply>(std::move(reply));
  Reply once = [answered, shared](AnswerResult result) {
    if (!answered->exchange(true)) (*shared)(std::move(result));
  };
  try {
    run(args, ctx, once);
  } catch (...) {
    // The reply may already have been answered before the throw, in which case `once` drops this
    // failure.
    once(fail(thrown_failure_text(std::current_exception())));
  }
}

}  // namespace

std::string not_found_text(std::string_view name) { return shell::command_not_found_text(name); }

const std::vector<CommandRow>& command_rows() { return table().rows; }

// Returns false only for an unknown name and leaves the answer to the caller. A true result means
// `reply` has been or will be called.
bool dispatch_command(std::string_view name, const Json& args, const CommandContext& ctx, Reply reply) {
  const auto& index = table().by_name;
  auto it = index.find(name);
  if (it == index.end()) return false;
  const CommandRow& row = *it->second;
  if (row.kind == CommandKind::immediate) {
    run_guarded(row.run, args, ctx, std::move(reply));
  } else {
    CommandRun arrived;
    // `arrive` runs before posting, on the calling thread, so whatever it records follows call
    // order. An empty result falls back to `row.run`.
    if (row.arrive) {
      try {
        arrived = row.arrive(args, ctx);
      } catch (...) {
        // The reply has not been wrapped yet here, so this is the only answer.
        reply(fail(thrown_failure_text(std::current_exception())));
        return true;
      }
    }
    // `row` is captured by reference because it lives in the static table. `ctx` must also outlive
    // the task. `args` is copied, since the caller's object may be gone by then.
    Runtime::instance().post([&row, arrived = std::move(arrived), args, &ctx, reply = std::move(reply)]() mutable {
      run_guarded(arrived ? arrived : row.run, args, ctx, std::move(reply));
    });
  }
  return true;
}

}  // namespace vorna
