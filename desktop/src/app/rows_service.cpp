// The service client's commands: the table's argument reading for each, then the
// body in the service module. All of them run as tasks.
#include "app/commands.hpp"
#include "service/commands.hpp"

namespace vorna {
namespace {

namespace svc = vorna::service;
using Text = std::string;
using OptionalText = std::optional<std::string>;

void task(std::vector<CommandRow>& table, std::string name, CommandRun run) {
  table.push_back({std::move(name), CommandKind::task, std::move(run)});
}

}  // namespace

void add_service_rows(std::vector<CommandRow>& table) {
  task(table, "save_api_key",
       adapt("save_api_key", [](const CommandContext&, Text key) { return svc::save_api_key_command(key); },
             Param<Text>{"key"}));
  task(table, "create_device_code",
       adapt("create_device_code", [](const CommandContext& c) { return svc::create_device_code(c.service); }));
  task(table, "poll_device_code",
       adapt("poll_device_code",
             [](const CommandContext& c, Text code) { return svc::poll_device_code(c.service, code); },
             Param<Text>{"code"}));
  task(table, "check_for_updates", adapt("check_for_updates", [](const CommandContext& c) {
         return svc::check_for_updates(c.service, c.package.version.to_string());
       }));
  task(table, "get_account_info",
       adapt("get_account_info", [](const CommandContext& c) { return svc::get_account_info(c.service); }));
  task(table, "list_websites",
       adapt("list_websites", [](const CommandContext& c) { return svc::list_websites(c.service); }));
  task(table, "create_website",
       adapt("create_website",
             [](const CommandContext& c, Text name, Text url, std::vector<std::string> competitors) {
               return svc::create_website(c.service, name, url, competitors);
             },
             Param<Text>{"name"}, Param<Text>{"url"}, Param<std::vector<std::string>>{"competitors"}));
  task(table, "get_brand_context_from_api",
       adapt("get_brand_context_from_api",
             [](const CommandContext& c, Text website) { return svc::get_brand_context_from_api(c.service, website); },
             Param<Text>{"websiteId"}));
  task(table, "list_articles",
       adapt("list_articles",
             [](const CommandContext& c, Text website, OptionalText status) {
               return svc::list_articles(c.service, website, status);
             },
             Param<Text>{"websiteId"}, Param<OptionalText>{"status"}));
  task(table, "get_article",
       adapt("get_article",
             [](const CommandContext& c, Text website, Text article) {
               return svc::get_article(c.service, website, article);
             },
             Param<Text>{"websiteId"}, Param<Text>{"articleId"}));
  task(table, "update_article",
       adapt("update_article",
             [](const CommandContext& c, Text website, Text article, Json body) {
               return svc::update_article(c.service, website, article, body);
             },
             Param<Text>{"websiteId"}, Param<Text>{"articleId"}, Param<Json>{"body"}));
  task(table, "publish_article",
       adapt("publish_article",
             [](const CommandContext& c, Text website, Text article, Text url) {
               return svc::publish_article(c.service, website, article, url);
             },
             Param<Text>{"websiteId"}, Param<Text>{"articleId"}, Param<Text>{"url"}));
  task(table, "list_comments",
       adapt("list_comments",
             [](const CommandContext& c, Text website, Text article) {
               return svc::list_comments(c.service, website, article);
             },
             Param<Text>{"websiteId"}, Param<Text>{"articleId"}));
  task(table, "post_comment",
       adapt("post_comment",
             [](const CommandContext& c, Text website, Text article, Text selected, std::int64_t start,
                std::int64_t end, Text comment) {
               return svc::post_comment(c.service, website, article, selected, start, end, comment);
             },
             Param<Text>{"websiteId"}, Param<Text>{"articleId"}, Param<Text>{"selectedText"},
             Param<std::int64_t>{"startOffset"}, Param<std::int64_t>{"endOffset"}, Param<Text>{"comment"}));
  task(table, "resolve_comment",
       adapt("resolve_comment",
             [](const CommandContext& c, Text website, Text article, Text comment) {
               return svc::resolve_comment(c.service, website, article, comment);
             },
             Param<Text>{"websiteId"}, Param<Text>{"articleId"}, Param<Text>{"commentId"}));
  task(table, "get_opportunities",
       adapt("get_opportunities",
             [](const CommandContext& c, Text website) { return svc::get_opportunities(c.service, website); },
             Param<Text>{"websiteId"}));
  task(table, "get_visibility_score",
       adapt("get_visibility_score",
             [](const CommandContext& c, Text website, OptionalText company) {
               return svc::get_visibility_score(c.service, website, company);
             },
             Param<Text>{"websiteId"}, Param<OptionalText>{"companyName"}));
}

}  // namespace vorna
