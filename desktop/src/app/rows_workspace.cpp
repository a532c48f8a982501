// The local agent workspace's commands in the command table.
#include <chrono>
#include <utility>

#include "app/commands.hpp"
#include "common/runtime.hpp"
#include "common/text.hpp"
#include "product/product.hpp"
#include "workspace/workspace.hpp"

namespace vorna {

namespace {

Result check_setup(const CommandContext&) { return workspace::check_setup(); }

// Stops the session recorded earlier, if any, waits 300 ms on the runtime's
// timer (no worker is held), then opens the new console and records it. The
// port is stored only when the console could be started. Starts that overlap
// each record their session in turn, and each record stops the one it replaces,
// so one session is left running.
void start_channel_session(const CommandContext& ctx, Reply reply, std::optional<std::uint16_t> port,
                           std::optional<std::string> working_dir) {
  ChannelState& channel = ctx.channel;
  {
    std::lock_guard lock(channel.pid_mutex);
    if (auto earlier = std::exchange(channel.channel_pid, std::nullopt)) workspace::stop_session(*earlier);
  }
  const std::uint16_t chosen = port.value_or(product::default_chat_port);
  Runtime::instance().post_after(std::chrono::milliseconds(300), [&channel, reply = std::move(reply), chosen,
                                                                  working_dir = std::move(working_dir)] {
    Result answer;
    try {
      auto session = workspace::launch_session(chosen, working_dir);
      if (session) {
        {
          std::lock_guard lock(channel.pid_mutex);
          if (auto replaced = std::exchange(channel.channel_pid, session->pid)) workspace::stop_session(*replaced);
        }
        answer = Json(session->port);
      } else {
        answer = fail(std::move(session.error()));
      }
    } catch (...) {
      answer = fail(thrown_failure_text(std::current_exception()));
    }
    if (answer) {
      std::lock_guard lock(channel.port_mutex);
      channel.channel_port = chosen;
    }
    reply(std::move(answer));
  });
}

Result check_channel_ready(const CommandContext&, std::uint16_t port) {
  return workspace::check_channel_ready(port);
}

Result ensure_dir(const CommandContext&, std::string path) { return workspace::ensure_dir(path); }
Result get_claude_md(const CommandContext&) { return workspace::get_claude_md(); }
Result save_claude_md(const CommandContext&, std::string content) { return workspace::save_claude_md(content); }
Result get_mcp_servers(const CommandContext&) { return workspace::get_mcp_servers(); }
Result list_custom_skills(const CommandContext&) { return workspace::list_custom_skills(); }
Result save_custom_skill(const CommandContext&, std::string name, std::string content) {
  return workspace::save_custom_skill(name, content);
}
Result delete_custom_skill(const CommandContext&, std::string name) { return workspace::delete_custom_skill(name); }

}  // namespace

void add_workspace_rows(std::vector<CommandRow>& table) {
  auto task = [&](std::string name, CommandRun run) {
    table.push_back({std::move(name), CommandKind::task, std::move(run)});
  };
  task("check_setup", adapt("check_setup", check_setup));
  task("start_channel_session",
       adapt_async("start_channel_session", start_channel_session, Param<std::optional<std::uint16_t>>{"port"},
                   Param<std::optional<std::string>>{"workingDir"}));
  task("check_channel_ready", adapt("check_channel_ready", check_channel_ready, Param<std::uint16_t>{"port"}));
  task("ensure_dir", adapt("ensure_dir", ensure_dir, Param<std::string>{"path"}));
  task("get_claude_md", adapt("get_claude_md", get_claude_md));
  task("save_claude_md", adapt("save_claude_md", save_claude_md, Param<std::string>{"content"}));
  task("get_mcp_servers", adapt("get_mcp_servers", get_mcp_servers));
  task("list_custom_skills", adapt("list_custom_skills", list_custom_skills));
  task("save_custom_skill",
       adapt("save_custom_skill", save_custom_skill, Param<std::string>{"name"}, Param<std::string>{"content"}));
  task("delete_custom_skill", adapt("delete_custom_skill", delete_custom_skill, Param<std::string>{"name"}));
}

}  // namespace vorna
