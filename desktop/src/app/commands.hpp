#pragma once
// The command table: page-callable names, how their arguments are read and on
// which thread each body runs.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "app/state.hpp"
#include "common/args.hpp"
#include "common/json.hpp"
#include "common/text.hpp"
#include "service/settings.hpp"
#include "shell/package.hpp"

namespace vorna {

// What the bridge fills in for parameters the page never supplies. Every
// referenced value lives for the whole process.
struct CommandContext {
  const PackageInfo& package;        // `app`: the application's package information
  ChannelState& channel;             // `state` of start_channel_session
  PendingDeepLinks& deep_links;      // `state` of take_pending_deep_links
  const service::Settings& service;  // service origin and trusted roots
};

// A command's Reply answers its call exactly once; for task commands it is
// called on a worker.
enum class CommandKind { immediate, task };

using CommandRun = std::function<void(const Json& args, const CommandContext& ctx, Reply reply)>;
// Reads a call's arguments as the row's parameters without running the body: the
// rejection text, or nothing when the body would run.
using ArgsCheck = std::function<std::optional<std::string>(const Json& args)>;

// For a task row whose calls must take effect in the order they were made: run
// on the calling thread as the call arrives, before it is queued, it answers
// the work the worker runs for this call in place of the row's `run` (nothing:
// the row's `run`). It must not wait.
using CommandArrival = std::function<CommandRun(const Json& args, const CommandContext& ctx)>;

struct CommandRow {
  std::string name;
  CommandKind kind;
  CommandRun run;
  ArgsCheck check_args;
  CommandArrival arrive = nullptr;
};

// Looks `name` up (exact, case-sensitive). Unknown: returns false and leaves
// `reply` uncalled; the bridge then answers not_found_text(name). Immediate
// commands answer before this returns; task commands are queued on the worker
// pool and answer later. A body that throws answers its call with a failure text.
bool dispatch_command(std::string_view name, const Json& args, const CommandContext& ctx, Reply reply);

std::string not_found_text(std::string_view name);

// The whole table, in the order the groups add their rows.
const std::vector<CommandRow>& command_rows();

// A parameter read from the page's arguments: its key, typed by T.
template <class T>
struct Param {
  std::string_view key;
};

// Answers with what `work` returns; an exception it throws answers with the same
// failure text as a body that throws. For bodies that answer later, elsewhere.
template <class Work>
void answer_from(const Reply& reply, Work&& work) {
  Result result;
  try {
    result = std::forward<Work>(work)();
  } catch (...) {
    result = fail(thrown_failure_text(std::current_exception()));
  }
  reply(std::move(result));
}

namespace detail {
template <class... T, std::size_t... I>
bool read_all(const Json& args, std::string_view command, const std::tuple<Param<T>...>& params, std::tuple<T...>& out,
              std::string& error, std::index_sequence<I...>) {
  [[maybe_unused]] auto one = [&](auto index) {
    constexpr std::size_t i = decltype(index)::value;
    using Value = std::tuple_element_t<i, std::tuple<T...>>;
    auto value = args::read<Value>(args, std::get<i>(params).key, command);
    if (!value) {
      error = value.error();
      return false;
    }
    std::get<i>(out) = std::move(*value);
    return true;
  };
  return (one(std::integral_constant<std::size_t, I>{}) && ...);
}

// Runs `body` in the shape it is written in (see task()).
template <class Body, class... T>
void run_body(const Body& body, const CommandContext& ctx, Reply reply, T&&... values) {
  if constexpr (std::is_invocable_v<const Body&, const CommandContext&, Reply, T...>) {
    body(ctx, std::move(reply), std::move(values)...);
  } else if constexpr (std::is_invocable_r_v<Result, const Body&, const CommandContext&, T...>) {
    reply(body(ctx, std::move(values)...));
  } else {
    static_assert(std::is_invocable_r_v<Result, const Body&, T...>,
                  "a body takes (context, reply, arguments...), (context, arguments...) or (arguments...)");
    reply(body(std::move(values)...));
  }
}

template <class... T, class Body>
CommandRow row(CommandKind kind, std::string name, Body body, Param<T>... params) {
  CommandRun run = [command = name, body = std::move(body), params = std::make_tuple(params...)](
                       const Json& args, const CommandContext& ctx, Reply reply) {
    std::tuple<T...> values;
    std::string error;
    if (!read_all(args, command, params, values, error, std::index_sequence_for<T...>{})) {
      reply(fail(std::move(error)));
      return;
    }
    std::apply([&](auto&... v) { run_body(body, ctx, std::move(reply), std::move(v)...); }, values);
  };
  ArgsCheck check = [command = name,
                     params = std::make_tuple(params...)](const Json& args) -> std::optional<std::string> {
    std::tuple<T...> values;
    std::string error;
    if (read_all(args, command, params, values, error, std::index_sequence_for<T...>{})) return std::nullopt;
    return error;
  };
  return {std::move(name), kind, std::move(run), std::move(check)};
}
}  // namespace detail

// One row of the table: the command's name, its body and the parameters read
// from the page's arguments, in order (the first that is missing or of the wrong
// type rejects the call and the body does not run). The body is one of
//   Result body(T...)                                 its result is the answer
//   Result body(const CommandContext&, T...)          the same, with the bridge's values
//   void   body(const CommandContext&, Reply, T...)   answers `reply` itself, maybe later
// A task row runs on the worker pool; an immediate row on the calling thread.
template <class... T, class Body>
CommandRow task(std::string name, Body body, Param<T>... params) {
  return detail::row(CommandKind::task, std::move(name), std::move(body), params...);
}
template <class... T, class Body>
CommandRow immediate(std::string name, Body body, Param<T>... params) {
  return detail::row(CommandKind::immediate, std::move(name), std::move(body), params...);
}

// The rows of each group of commands, each group beside the glue for its module.
void add_immediate_rows(std::vector<CommandRow>& table);
void add_deep_link_rows(std::vector<CommandRow>& table);
void add_service_rows(std::vector<CommandRow>& table);
void add_workspace_rows(std::vector<CommandRow>& table);

}  // namespace vorna
