/*
 * Turns vorna: URLs into {action, params, url} payloads and queues them. handle_deep_link stores
 * an accepted URL's text under the pending mutex, then signals and shows the main window.
 * on_new_deep_links passes each element of an event's array through it. take_pending_deep_links
 * drains the queue and parses each text again into its payload.
 */
#include "app/deep_links.hpp"

#include "common/url.hpp"

namespace vorna {

std::optional<Json> parse_deep_link(std::string_view text) {
  const auto url = url::parse(text);
  if (!url || url->scheme != "vorna") return std::nullopt;
  const auto& host = url->host;
  const auto& query = url->query;
  if (!host || host->empty()) return std::nullopt;

  Json params = Json::object();
  if (query) {
    // A repeated form name keeps its last value.
    for (auto& [name, value] : url::parse_form_urlencoded(*query)) params[name] = std::move(value);
  }
  return Json{{"action", *host}, {"params", std::move(params)}, {"url", std::string(text)}};
}

void handle_deep_link(std::string_view url_text, PendingDeepLinks& pending, DeepLinkSink& sink) {
  if (!parse_deep_link(url_text)) return;
  {
    std::lock_guard lock(pending.mutex);
    pending.urls.emplace_back(url_text);
  }
  // The signal and the window call run only after the lock is released.
  sink.emit_signal();
  sink.show_main_window();
}

void on_new_deep_links(const Json& payload, PendingDeepLinks& pending, DeepLinkSink& sink) {
  if (!payload.is_array()) return;
  std::vector<std::string> links;
  for (const Json& element : payload) {
    if (!element.is_string()) return;
    // One element that does not parse, of whatever scheme, drops the whole event.
    const auto url = url::parse(element.get_ref<const std::string&>());
    if (!url) return;
    links.push_back(url->href());
  }
  for (const std::string& link : links) handle_deep_link(link, pending, sink);
}

Json take_pending_deep_links(PendingDeepLinks& pending) {
  std::vector<std::string> urls;
  {
    std::lock_guard lock(pending.mutex);
    urls.swap(pending.urls);
  }
  Json payloads = Json::array();
  for (const std::string& text : urls) {
    if (auto payload = parse_deep_link(text)) payloads.push_back(std::move(*payload));
  }
  return payloads;
}

}  // namespace vorna
