/*
 * Turns each page command into one service request. Paths are built from percent-encoded ids and
 * query values. Device sign-in and update checks go through unauthenticated, and every other
 * request goes through the api_* helpers that carry the key. JSON bodies are assembled from the
 * arguments. Each reply receives the service's answer unchanged, except for the visibility score:
 * its leaderboard answer is reduced by visibility_score before reply sees it. save_api_key_command
 * sends nothing and answers through its return value.
 */
#include "service/commands.hpp"

#include "common/text.hpp"
#include "product/key_file.hpp"
#include "service/api.hpp"
#include "service/visibility.hpp"

namespace vorna::service {
namespace {

// Ids are encoded here because api's helpers expect every inserted piece of a path to be encoded
// already.
std::string website(const std::string& website_id) { return "/websites/" + percent_encode(website_id); }

std::string article(const std::string& website_id, const std::string& article_id) {
  return website(website_id) + "/articles/" + percent_encode(article_id);
}

}  // namespace

[[nodiscard]] Result save_api_key_command(const std::string& key) {
  // The key file's error text is returned as is. Success returns a null value.
  if (auto saved = product::save_api_key(key); !saved) return fail(saved.error());
  return nullptr;
}

void create_device_code(const Settings& s, Reply reply) {
  // These paths go straight under the origin, not under /api/v1, and carry no key.
  unauthenticated(s, Method::post, "/api/auth/device", std::move(reply));
}

void poll_device_code(const Settings& s, Reply reply, const std::string& code) {
  unauthenticated(s, Method::get, "/api/auth/device/poll?code=" + percent_encode(code), std::move(reply));
}

void check_for_updates(const Settings& s, Reply reply, const std::string& version) {
  unauthenticated(s, Method::get, "/api/desktop/latest?current=" + percent_encode(version), std::move(reply));
}

void get_account_info(const Settings& s, Reply reply) { api_get(s, "/account", std::move(reply)); }

void list_websites(const Settings& s, Reply reply) { api_get(s, "/websites", std::move(reply)); }

void create_website(const Settings& s, Reply reply, const std::string& name, const std::string& url,
                    const std::vector<std::string>& competitors) {
  api_post(s, "/websites", Json{{"name", name}, {"url", url}, {"competitors", competitors}}, std::move(reply));
}

void get_brand_context_from_api(const Settings& s, Reply reply, const std::string& website_id) {
  api_get(s, website(website_id) + "/brand-context", std::move(reply));
}

void list_articles(const Settings& s, Reply reply, const std::string& website_id,
                   const std::optional<std::string>& status) {
  // The page size is fixed at 20. The optional status filter is joined with "&" because "?" is
  // already present.
  std::string path = website(website_id) + "/articles?pageSize=20";
  if (status) path += "&status=" + percent_encode(*status);
  api_get(s, path, std::move(reply));
}

void get_article(const Settings& s, Reply reply, const std::string& website_id, const std::string& article_id) {
  api_get(s, article(website_id, article_id), std::move(reply));
}

void update_article(const Settings& s, Reply reply, const std::string& website_id, const std::string& article_id,
                    const Json& body) {
  api_patch(s, article(website_id, article_id), body, std::move(reply));
}

void publish_article(const Settings& s, Reply reply, const std::string& website_id, const std::string& article_id,
                     const std::string& url) {
  // A single patch sets both the public URL and the published status.
  api_patch(s, article(website_id, article_id), Json{{"publishedUrl", url}, {"status", "published"}}, std::move(reply));
}

void list_comments(const Settings& s, Reply reply, const std::string& website_id, const std::string& article_id) {
  api_get(s, article(website_id, article_id) + "/comments", std::move(reply));
}

void post_comment(const Settings& s, Reply reply, const std::string& website_id, const std::string& article_id,
                  const std::string& selected_text, std::int64_t start_offset, std::int64_t end_offset,
                  const std::string& comment) {
  Json body{
      {"selectedText", selected_text}, {"startOffset", start_offset}, {"endOffset", end_offset}, {"comment", comment}};
  api_post(s, article(website_id, article_id) + "/comments", body, std::move(reply));
}

void resolve_comment(const Settings& s, Reply reply, const std::string& website_id, const std::string& article_id,
                     const std::string& comment_id) {
  // The comment is named in the body and patched on the comments collection, not on a path of its
  // own.
  api_patch(s, article(website_id, article_id) + "/comments", Json{{"commentId", comment_id}, {"resolved", true}},
            std::move(reply));
}

void get_opportunities(const Settings& s, Reply reply, const std::string& website_id) {
  api_get(s, website(website_id) + "/opportunities", std::move(reply));
}

void get_visibility_score(const Settings& s, Reply reply, const std::string& website_id,
                          const std::optional<std::string>& company_name) {
  // The leaderboard covers a fixed 30-day window. The callback runs after this function returns,
  // so it takes ownership of reply and its own copy of the company name.
  api_get(s, website(website_id) + "/prompts/leaderboard?lastDays=30",
          [reply = std::move(reply), company_name](AnswerResult leaderboard) {
            // A failed request passes its error text on unchanged.
            if (!leaderboard) return reply(fail(leaderboard.error()));
            // The answer is turned into a Json value and replaced by the computed score.
            reply(visibility_score(json_value_of(*leaderboard), company_name));
          });
}

}  // namespace vorna::service
