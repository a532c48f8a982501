#pragma once
// The command table: page-callable names, how their arguments are read and on
// which thread each body runs.
#include <functional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "shell/package.hpp"
#include "app/state.hpp"
#include "common/args.hpp"
#include "common/json.hpp"
#include "service/settings.hpp"

namespace vorna {

// What the bridge fills in for parameters the page never supplies. Every
// referenced value lives for the whole process.
struct CommandContext {
  const PackageInfo& package;        // `app`: the application's package information
  ChannelState& channel;             // `state` of start_channel_session
  PendingDeepLinks& deep_links;      // `state` of take_pending_deep_links
  const service::Settings& service;  // service origin and trusted roots
};

// Answers one call exactly once; for task commands it is called on a worker.
using Reply = std::function<void(Result)>;

enum class CommandKind { immediate, task };

using CommandRun = std::function<void(const Json& args, const CommandContext& ctx, Reply reply)>;

struct CommandRow {
  std::string name;
  CommandKind kind;
  CommandRun run;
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

namespace detail {
template <class... T, std::size_t... I>
bool read_all(const Json& args, std::string_view command, const std::tuple<Param<T>...>& params,
              std::tuple<T...>& out, std::string& error, std::index_sequence<I...>) {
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
}  // namespace detail

// Adapts a body that answers itself, `void body(const CommandContext&, Reply, T...)`,
// to the table: reads the parameters in order (the first failure rejects the call
// and the body does not run), then runs the body.
template <class... T, class Body>
CommandRun adapt_async(std::string command, Body body, Param<T>... params) {
  return [command, body, params = std::make_tuple(params...)](const Json& args, const CommandContext& ctx,
                                                               Reply reply) {
    std::tuple<T...> values;
    std::string error;
    if (!detail::read_all(args, command, params, values, error, std::index_sequence_for<T...>{})) {
      reply(fail(std::move(error)));
      return;
    }
    std::apply([&](auto&&... v) { body(ctx, std::move(reply), std::move(v)...); }, std::move(values));
  };
}

// The same for a body whose result is the answer: `Result body(const CommandContext&, T...)`.
template <class... T, class Body>
CommandRun adapt(std::string command, Body body, Param<T>... params) {
  return adapt_async(
      std::move(command),
      [body](const CommandContext& ctx, Reply reply, T... values) { reply(body(ctx, std::move(values)...)); },
      params...);
}

// The rows of each group of commands, each defined beside the glue for its module.
void add_immediate_rows(std::vector<CommandRow>& table);
void add_deep_link_rows(std::vector<CommandRow>& table);
void add_service_rows(std::vector<CommandRow>& table);
void add_workspace_rows(std::vector<CommandRow>& table);

}  // namespace vorna
