#include "service/commands.hpp"

#include "common/text.hpp"
#include "service/api.hpp"
#include "service/key_file.hpp"
#include "service/visibility.hpp"

namespace vorna::service {
namespace {

std::string website(const std::string& website_id) { return "/websites/" + percent_encode(website_id); }

std::string article(const std::string& website_id, const std::string& article_id) {
  return website(website_id) + "/articles/" + percent_encode(article_id);
}

}  // namespace

Result save_api_key_command(const std::string& key) {
  if (auto saved = save_api_key(key); !saved) return fail(saved.error());
  return nullptr;
}

Result create_device_code(const Settings& s) { return unauthenticated(s, Method::post, "/api/auth/device"); }

Result poll_device_code(const Settings& s, const std::string& code) {
  return unauthenticated(s, Method::get, "/api/auth/device/poll?code=" + percent_encode(code));
}

Result check_for_updates(const Settings& s, const std::string& version) {
  return unauthenticated(s, Method::get, "/api/desktop/latest?current=" + percent_encode(version));
}

Result get_account_info(const Settings& s) { return api_get(s, "/account"); }

Result list_websites(const Settings& s) { return api_get(s, "/websites"); }

Result create_website(const Settings& s, const std::string& name, const std::string& url,
                      const std::vector<std::string>& competitors) {
  return api_post(s, "/websites", Json{{"name", name}, {"url", url}, {"competitors", competitors}});
}

Result get_brand_context_from_api(const Settings& s, const std::string& website_id) {
  return api_get(s, website(website_id) + "/brand-context");
}

Result list_articles(const Settings& s, const std::string& website_id, const std::optional<std::string>& status) {
  std::string path = website(website_id) + "/articles?pageSize=20";
  if (status) path += "&status=" + percent_encode(*status);
  return api_get(s, path);
}

Result get_article(const Settings& s, const std::string& website_id, const std::string& article_id) {
  return api_get(s, article(website_id, article_id));
}

Result update_article(const Settings& s, const std::string& website_id, const std::string& article_id,
                      const Json& body) {
  return api_patch(s, article(website_id, article_id), body);
}

Result publish_article(const Settings& s, const std::string& website_id, const std::string& article_id,
                       const std::string& url) {
  return api_patch(s, article(website_id, article_id), Json{{"publishedUrl", url}, {"status", "published"}});
}

Result list_comments(const Settings& s, const std::string& website_id, const std::string& article_id) {
  return api_get(s, article(website_id, article_id) + "/comments");
}

Result post_comment(const Settings& s, const std::string& website_id, const std::string& article_id,
                    const std::string& selected_text, std::int64_t start_offset, std::int64_t end_offset,
                    const std::string& comment) {
  Json body{{"selectedText", selected_text},
            {"startOffset", start_offset},
            {"endOffset", end_offset},
            {"comment", comment}};
  return api_post(s, article(website_id, article_id) + "/comments", body);
}

Result resolve_comment(const Settings& s, const std::string& website_id, const std::string& article_id,
                       const std::string& comment_id) {
  return api_patch(s, article(website_id, article_id) + "/comments", Json{{"commentId", comment_id}, {"resolved", true}});
}

Result get_opportunities(const Settings& s, const std::string& website_id) {
  return api_get(s, website(website_id) + "/opportunities");
}

Result get_visibility_score(const Settings& s, const std::string& website_id,
                            const std::optional<std::string>& company_name) {
  auto leaderboard = api_get(s, website(website_id) + "/prompts/leaderboard?lastDays=30");
  if (!leaderboard) return fail(leaderboard.error());
  return visibility_score(*leaderboard, company_name);
}

}  // namespace vorna::service
