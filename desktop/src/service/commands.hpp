#pragma once
// The service client's page-callable commands, as plain functions of their
// arguments. Each answers the service's JSON value (or, for get_visibility_score,
// the computed score) or an error text.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/json.hpp"
#include "service/settings.hpp"

namespace vorna::service {

Result save_api_key_command(const std::string& key);

Result create_device_code(const Settings& s);
Result poll_device_code(const Settings& s, const std::string& code);
Result check_for_updates(const Settings& s, const std::string& version);

Result get_account_info(const Settings& s);
Result list_websites(const Settings& s);
Result create_website(const Settings& s, const std::string& name, const std::string& url,
                      const std::vector<std::string>& competitors);
Result get_brand_context_from_api(const Settings& s, const std::string& website_id);

Result list_articles(const Settings& s, const std::string& website_id, const std::optional<std::string>& status);
Result get_article(const Settings& s, const std::string& website_id, const std::string& article_id);
Result update_article(const Settings& s, const std::string& website_id, const std::string& article_id,
                      const Json& body);
Result publish_article(const Settings& s, const std::string& website_id, const std::string& article_id,
                       const std::string& url);
Result list_comments(const Settings& s, const std::string& website_id, const std::string& article_id);
Result post_comment(const Settings& s, const std::string& website_id, const std::string& article_id,
                    const std::string& selected_text, std::int64_t start_offset, std::int64_t end_offset,
                    const std::string& comment);
Result resolve_comment(const Settings& s, const std::string& website_id, const std::string& article_id,
                       const std::string& comment_id);

Result get_opportunities(const Settings& s, const std::string& website_id);
Result get_visibility_score(const Settings& s, const std::string& website_id,
                            const std::optional<std::string>& company_name);

}  // namespace vorna::service
