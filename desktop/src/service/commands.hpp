/*
 * Declares the commands in three groups: one local call that stores the key, three calls that
 * reach the service without a key (device sign-in and the update check), and the key-bearing calls
 * for the account, websites, articles, comments, opportunities and visibility.
 */
#pragma once
// The service client's page-callable commands, as plain functions of their
// arguments. Each answers `reply` once with the service's JSON value (or, for
// get_visibility_score, the computed score) or an error text; those that send a
// request return before it ends.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/json.hpp"
#include "service/http.hpp"
#include "service/settings.hpp"

namespace vorna::service {

// This command takes no reply, so its result is the only sign of failure.
[[nodiscard]] Result save_api_key_command(const std::string& key);

void create_device_code(const Settings& s, Reply reply);
// The code is placed in the query string, encoded.
void poll_device_code(const Settings& s, Reply reply, const std::string& code);
void check_for_updates(const Settings& s, Reply reply, const std::string& version);

void get_account_info(const Settings& s, Reply reply);
void list_websites(const Settings& s, Reply reply);
void create_website(const Settings& s, Reply reply, const std::string& name, const std::string& url,
                    const std::vector<std::string>& competitors);
void get_brand_context_from_api(const Settings& s, Reply reply, const std::string& website_id);

// With no status, the list is not filtered by status.
void list_articles(const Settings& s, Reply reply, const std::string& website_id,
                   const std::optional<std::string>& status);
void get_article(const Settings& s, Reply reply, const std::string& website_id, const std::string& article_id);
// The body is sent as given in a PATCH, and its fields are not checked here.
void update_article(const Settings& s, Reply reply, const std::string& website_id, const std::string& article_id,
                    const Json& body);
void publish_article(const Settings& s, Reply reply, const std::string& website_id, const std::string& article_id,
                     const std::string& url);
void list_comments(const Settings& s, Reply reply, const std::string& website_id, const std::string& article_id);
// The offsets go out as JSON integers next to the selected text. Nothing here checks that start
// does not exceed end.
void post_comment(const Settings& s, Reply reply, const std::string& website_id, const std::string& article_id,
                  const std::string& selected_text, std::int64_t start_offset, std::int64_t end_offset,
                  const std::string& comment);
void resolve_comment(const Settings& s, Reply reply, const std::string& website_id, const std::string& article_id,
                     const std::string& comment_id);

void get_opportunities(const Settings& s, Reply reply, const std::string& website_id);
// The optional company name is passed to visibility_score along with the leaderboard.
void get_visibility_score(const Settings& s, Reply reply, const std::string& website_id,
                          const std::optional<std::string>& company_name);

}  // namespace vorna::service
