/*
 * Keeps native and page listeners in two lists under one mutex and hands out ids from a shared
 * counter starting at 1, so an id never names both kinds. emit collects the matches under the lock
 * and returns page deliveries as ready scripts for the caller to run.
 */
#include "shell/events.hpp"

#include <algorithm>

namespace vorna::shell {

std::string script_json(const Json& value) {
  std::string text = value.dump(-1, ' ', false, Json::error_handler_t::replace);
  // Line and paragraph separators end a line in older script engines.
  std::string out;
  out.reserve(text.size());
  // Each separator is three UTF-8 bytes: a match appends a six-character escape, and the extra i
  // += 2 together with the loop's ++i skips all three.
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text.compare(i, 3, "\xE2\x80\xA8") == 0) {
      out += "\\u2028";
      i += 2;
    } else if (text.compare(i, 3, "\xE2\x80\xA9") == 0) {
      out += "\\u2029";
      i += 2;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

ListenerId EventBus::listen(std::string event, EventHandler handler) {
  std::lock_guard lock(mutex_);
  ListenerId id = next_++;
  natives_.push_back({id, std::move(event), std::move(handler)});
  return id;
}

void EventBus::unlisten(ListenerId id) {
  std::lock_guard lock(mutex_);
  std::erase_if(natives_, [&](const Native& n) { return n.id == id; });
}

ListenerId EventBus::listen_page(std::string webview, std::string event, std::uint64_t handler) {
  std::lock_guard lock(mutex_);
  ListenerId id = next_++;
  pages_.push_back({id, std::move(webview), std::move(event), handler});
  return id;
}

bool EventBus::unlisten_page(std::string_view webview, std::string_view event, ListenerId id) {
  std::lock_guard lock(mutex_);
  // The id, web view and event must all match, so an id given with the wrong event removes nothing
  // and the call returns false.
  return std::erase_if(pages_, [&](const Page& p) { return p.id == id && p.webview == webview && p.event == event; }) >
         0;
}

void EventBus::forget_page(std::string_view webview) {
  std::lock_guard lock(mutex_);
  std::erase_if(pages_, [&](const Page& p) { return p.webview == webview; });
}

std::string EventBus::page_script(std::uint64_t handler, std::string_view event, ListenerId id, const Json& payload) {
  Json data = {{"event", std::string(event)}, {"id", id}, {"payload", payload}};
  // The call is guarded, so a page without the internals object ignores the script. For example,
  // handler 7 gives runCallback(7,{"event":...,"id":...,"payload":...}).
  return "window.__VORNA_INTERNALS__&&window.__VORNA_INTERNALS__.runCallback(" + std::to_string(handler) + "," +
         script_json(data) + ");";
}

std::vector<EventBus::PageDelivery> EventBus::emit(std::string_view event, const Json& payload,
                                                   const std::optional<std::string>& target) {
  std::vector<EventHandler> handlers;
  std::vector<PageDelivery> deliveries;
  {
    std::lock_guard lock(mutex_);
    // Handlers are copied and run after the lock is released, so a native handler may itself
    // listen, unlisten or emit without deadlocking on the non-recursive mutex.
    for (const Native& n : natives_)
      if (n.event == event) handlers.push_back(n.handler);
    for (const Page& p : pages_)
      if (p.event == event && (!target || *target == p.webview))
        deliveries.push_back({p.webview, page_script(p.handler, event, p.id, payload)});
  }
  for (const EventHandler& handler : handlers) handler(payload);
  return deliveries;
}

}  // namespace vorna::shell
