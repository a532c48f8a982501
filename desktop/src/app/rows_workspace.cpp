// The local agent workspace's commands in the command table.
#include <optional>
#include <utility>

#include "app/commands.hpp"
#include "workspace/workspace.hpp"

namespace vorna {

namespace {

// The session's life is the workspace's; the row hands it the call, with the
// place the call took in the order of starts as it arrived.
CommandRow start_channel_session_row(std::uint64_t place = 0) {
  return task(
      "start_channel_session",
      [place](const CommandContext& ctx, Reply reply, std::optional<std::uint16_t> port,
              std::optional<std::string> working_dir) {
        ctx.channel.session.start(place, port, std::move(working_dir), std::move(reply));
      },
      Param<std::optional<std::uint16_t>>{"port"}, Param<std::optional<std::string>>{"workingDir"});
}

// Starts take effect in call order: a call takes its place as it arrives. One
// whose arguments are refused takes none (the row's own run refuses it).
CommandRow ordered_start_channel_session_row() {
  CommandRow row = start_channel_session_row();
  row.arrive = [check = row.check_args](const Json& args, const CommandContext& ctx) -> CommandRun {
    if (check(args)) return nullptr;
    return start_channel_session_row(ctx.channel.session.arrive()).run;
  };
  return row;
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
                   ordered_start_channel_session_row(),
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
