// The service client's commands in the command table. All of them run as tasks;
// those that send a request answer when it ends, holding no worker meanwhile.
#include "app/commands.hpp"
#include "service/commands.hpp"

namespace vorna {
namespace {

namespace svc = vorna::service;
using Text = std::string;
using OptionalText = std::optional<std::string>;
using Texts = std::vector<std::string>;

// A body that sends a request: the service command gets the service settings
// and the reply, then the page's arguments.
template <class Command>
auto request(Command command) {
  // The page's decoded arguments are moved in after the service settings and the reply. For
  // "get_article" that gives `svc::get_article(ctx.service, reply, websiteId, articleId)`.
  return [command](const CommandContext& ctx, Reply reply, auto... args) -> void {
    command(ctx.service, std::move(reply), std::move(args)...);
  };
}

// Not built with `request`, because the service command also needs this build's version, which
// comes from the package information rather than from the page.
void check_for_updates(const CommandContext& ctx, Reply reply) {
  svc::check_for_updates(ctx.service, std::move(reply), ctx.package.version.to_string());
}

}  // namespace

// The rows are appended in the order listed. All of them are tasks, so `dispatch_command` posts
// their bodies to the Runtime instead of running them on the calling thread.
void add_service_rows(std::vector<CommandRow>& table) {
  // `svc::save_api_key_command` is given as it is, without `request`, so this file does not pass
  // it the service settings. The `OptionalText` keys "status" and "companyName" may be absent or
  // null. "startOffset" and "endOffset" are read as i64, so a value written with a fraction or
  // exponent, such as 12.0, is refused as a floating point.
  table.insert(
      table.end(),
      {
          task("save_api_key", svc::save_api_key_command, Param<Text>{"key"}),
          task("create_device_code", request(svc::create_device_code)),
          task("poll_device_code", request(svc::poll_device_code), Param<Text>{"code"}),
          task("check_for_updates", check_for_updates),
          task("get_account_info", request(svc::get_account_info)),
          task("list_websites", request(svc::list_websites)),
          task("create_website", request(svc::create_website), Param<Text>{"name"}, Param<Text>{"url"},
               Param<Texts>{"competitors"}),
          task("get_brand_context_from_api", request(svc::get_brand_context_from_api), Param<Text>{"websiteId"}),
          task("list_articles", request(svc::list_articles), Param<Text>{"websiteId"}, Param<OptionalText>{"status"}),
          task("get_article", request(svc::get_article), Param<Text>{"websiteId"}, Param<Text>{"articleId"}),
          task("update_article", request(svc::update_article), Param<Text>{"websiteId"}, Param<Text>{"articleId"},
               Param<Json>{"body"}),
          task("publish_article", request(svc::publish_article), Param<Text>{"websiteId"}, Param<Text>{"articleId"},
               Param<Text>{"url"}),
          task("list_comments", request(svc::list_comments), Param<Text>{"websiteId"}, Param<Text>{"articleId"}),
          task("post_comment", request(svc::post_comment), Param<Text>{"websiteId"}, Param<Text>{"articleId"},
               Param<Text>{"selectedText"}, Param<std::int64_t>{"startOffset"}, Param<std::int64_t>{"endOffset"},
               Param<Text>{"comment"}),
          task("resolve_comment", request(svc::resolve_comment), Param<Text>{"websiteId"}, Param<Text>{"articleId"},
               Param<Text>{"commentId"}),
          task("get_opportunities", request(svc::get_opportunities), Param<Text>{"websiteId"}),
          task("get_visibility_score", request(svc::get_visibility_score), Param<Text>{"websiteId"},
               Param<OptionalText>{"companyName"}),
      });
}

}  // namespace vorna
