// Argument conversion of every page command: any JSON value as a call's
// arguments, read with each command's parameter list through the table's own
// adaptation. The bodies here only record that they ran (the real ones would
// write files, start processes or call the service). A conversion either reaches
// the body or answers "invalid args `<key>` for command `<command>`: ...".
//
// The lists mirror the table; start-up stops when a command is missing here.
#include <cstdlib>
#include <map>
#include <set>

#include "app/commands.hpp"
#include "app/package.hpp"
#include "fuzz_support.hpp"

using namespace vorna;

namespace {

using Text = std::string;
using OptionalText = std::optional<std::string>;
using Port = std::uint16_t;
using OptionalPort = std::optional<std::uint16_t>;
using Texts = std::vector<std::string>;

// A body that accepts any values and answers null.
template <class... T>
CommandRun stub(const char* name, Param<T>... params) {
  return adapt(name, [](const CommandContext&, T...) -> Result { return nullptr; }, params...);
}

const std::map<std::string, CommandRun>& mirrored() {
  static const std::map<std::string, CommandRun> rows = {
      {"open_url", stub("open_url", Param<Text>{"url"})},
      {"get_app_version", stub("get_app_version")},
      {"get_home_dir", stub("get_home_dir")},
      {"take_pending_deep_links", stub("take_pending_deep_links")},
      {"save_api_key", stub("save_api_key", Param<Text>{"key"})},
      {"create_device_code", stub("create_device_code")},
      {"poll_device_code", stub("poll_device_code", Param<Text>{"code"})},
      {"check_for_updates", stub("check_for_updates")},
      {"get_account_info", stub("get_account_info")},
      {"list_websites", stub("list_websites")},
      {"create_website", stub("create_website", Param<Text>{"name"}, Param<Text>{"url"}, Param<Texts>{"competitors"})},
      {"get_brand_context_from_api", stub("get_brand_context_from_api", Param<Text>{"websiteId"})},
      {"list_articles", stub("list_articles", Param<Text>{"websiteId"}, Param<OptionalText>{"status"})},
      {"get_article", stub("get_article", Param<Text>{"websiteId"}, Param<Text>{"articleId"})},
      {"update_article",
       stub("update_article", Param<Text>{"websiteId"}, Param<Text>{"articleId"}, Param<Json>{"body"})},
      {"publish_article",
       stub("publish_article", Param<Text>{"websiteId"}, Param<Text>{"articleId"}, Param<Text>{"url"})},
      {"list_comments", stub("list_comments", Param<Text>{"websiteId"}, Param<Text>{"articleId"})},
      {"post_comment", stub("post_comment", Param<Text>{"websiteId"}, Param<Text>{"articleId"},
                            Param<Text>{"selectedText"}, Param<std::int64_t>{"startOffset"},
                            Param<std::int64_t>{"endOffset"}, Param<Text>{"comment"})},
      {"resolve_comment",
       stub("resolve_comment", Param<Text>{"websiteId"}, Param<Text>{"articleId"}, Param<Text>{"commentId"})},
      {"get_opportunities", stub("get_opportunities", Param<Text>{"websiteId"})},
      {"get_visibility_score",
       stub("get_visibility_score", Param<Text>{"websiteId"}, Param<OptionalText>{"companyName"})},
      {"check_setup", stub("check_setup")},
      {"start_channel_session",
       stub("start_channel_session", Param<OptionalPort>{"port"}, Param<OptionalText>{"workingDir"})},
      {"check_channel_ready", stub("check_channel_ready", Param<Port>{"port"})},
      {"ensure_dir", stub("ensure_dir", Param<Text>{"path"})},
      {"get_claude_md", stub("get_claude_md")},
      {"save_claude_md", stub("save_claude_md", Param<Text>{"content"})},
      {"get_mcp_servers", stub("get_mcp_servers")},
      {"list_custom_skills", stub("list_custom_skills")},
      {"save_custom_skill", stub("save_custom_skill", Param<Text>{"name"}, Param<Text>{"content"})},
      {"delete_custom_skill", stub("delete_custom_skill", Param<Text>{"name"})},
  };
  return rows;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::set<std::string> table;
  for (const CommandRow& row : command_rows()) table.insert(row.name);
  for (const auto& [name, run] : mirrored()) table.erase(name);
  for (const std::string& name : table) std::fprintf(stderr, "args_fuzz: command %s is not mirrored\n", name.c_str());
  if (!table.empty()) std::exit(1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Json args = Json::parse(fuzz::text_of(data, size), nullptr, false);
  if (args.is_discarded()) return 0;
  static ChannelState channel;
  static PendingDeepLinks deep_links;
  static const service::Settings settings = service::default_settings();
  static const CommandContext ctx{package_info(), channel, deep_links, settings};
  for (const auto& [name, run] : mirrored()) {
    int answers = 0;
    run(args, ctx, [&](Result result) {
      ++answers;
      if (!result) {
        const std::string prefix = "invalid args `";
        fuzz::check(result.error().starts_with(prefix), "a rejection names the argument");
        fuzz::check(result.error().find("` for command `" + name + "`: ") != std::string::npos,
                    "a rejection names the command");
      }
    });
    fuzz::check(answers == 1, "every call is answered exactly once");
  }
  return 0;
}
