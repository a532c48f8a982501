// The local agent workspace's commands in the command table.
#include <chrono>
#include <optional>
#include <utility>

#include "app/commands.hpp"
#include "common/runtime.hpp"
#include "common/text.hpp"
#include "product/product.hpp"
#include "workspace/workspace.hpp"

namespace vorna {

namespace {

// Stops the session recorded earlier, if any, waits 300 ms on the runtime's
// timer (no worker is held), then opens the new console and records it. The
// port is stored only when the console could be started. Starts that overlap
// each record their session in turn, and each record stops the one it replaces,
// so one session is left running.
void start_channel_session(const CommandContext& ctx, Reply reply, std::optional<std::uint16_t> port,
                           std::optional<std::string> working_dir) {
  ChannelState& channel = ctx.channel;
  std::optional<std::uint32_t> earlier;
  {
    std::lock_guard lock(channel.pid_mutex);
    earlier = std::exchange(channel.channel_pid, std::nullopt);
  }
  if (earlier) workspace::stop_session(*earlier);
  const std::uint16_t chosen = port.value_or(product::default_chat_port);
  Runtime::instance().post_after(std::chrono::milliseconds(300),
                                 [&channel, reply = std::move(reply), chosen, working_dir = std::move(working_dir)] {
                                   answer_from(reply, [&]() -> Result {
                                     auto session = workspace::launch_session(chosen, working_dir);
                                     if (!session) return fail(std::move(session.error()));
                                     std::optional<std::uint32_t> replaced;
                                     {
                                       std::lock_guard lock(channel.pid_mutex);
                                       replaced = std::exchange(channel.channel_pid, session->pid);
                                     }
                                     if (replaced) workspace::stop_session(*replaced);
                                     {
                                       std::lock_guard lock(channel.port_mutex);
                                       channel.channel_port = chosen;
                                     }
                                     return Json(session->port);
                                   });
                                 });
}

void check_channel_ready(const CommandContext&, Reply reply, std::uint16_t port) {
  workspace::check_channel_ready(port, [reply = std::move(reply)](bool open) { reply(Json(open)); });
}

}  // namespace

void add_workspace_rows(std::vector<CommandRow>& table) {
  using Text = std::string;
  table.insert(table.end(),
               {
                   task("check_setup", workspace::check_setup),
                   task("start_channel_session", start_channel_session, Param<std::optional<std::uint16_t>>{"port"},
                        Param<std::optional<Text>>{"workingDir"}),
                   task("check_channel_ready", check_channel_ready, Param<std::uint16_t>{"port"}),
                   task("ensure_dir", workspace::ensure_dir, Param<Text>{"path"}),
                   task("get_claude_md", workspace::get_claude_md),
                   task("save_claude_md", workspace::save_claude_md, Param<Text>{"content"}),
                   task("get_mcp_servers", workspace::get_mcp_servers),
                   task("list_custom_skills", workspace::list_custom_skills),
                   task("save_custom_skill", workspace::save_custom_skill, Param<Text>{"name"}, Param<Text>{"content"}),
                   task("delete_custom_skill", workspace::delete_custom_skill, Param<Text>{"name"}),
               });
}

}  // namespace vorna
