#pragma once
// Who listens for which event: native callbacks and page listeners. Thread-safe.
// Native listeners are called on the emitting thread, outside the lock; page
// listeners are turned into scripts that the backend evaluates in their page on
// the main thread.
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/app.hpp"

namespace vorna::shell {

class EventBus {
 public:
  ListenerId listen(std::string event, EventHandler handler);
  void unlisten(ListenerId id);

  // A page listener of the web view `webview`: `handler` is the page-side callback
  // id that receives {event, id, payload}. Returns the event id.
  ListenerId listen_page(std::string webview, std::string event, std::uint64_t handler);
  // Removes the page listener `id` of `event` in `webview`; false when there is none.
  bool unlisten_page(std::string_view webview, std::string_view event, ListenerId id);
  // Drops every page listener of `webview` (its page was replaced).
  void forget_page(std::string_view webview);

  struct PageDelivery {
    std::string webview;
    std::string script;  // evaluates the page-side callback
  };
  // Calls the native listeners of `event` and answers what each listening page
  // has to run. With a target, only pages of that web view (or window) label get it.
  std::vector<PageDelivery> emit(std::string_view event, const Json& payload, const std::optional<std::string>& target);

  // The script that hands {event, id, payload} to page-side callback `handler`.
  static std::string page_script(std::uint64_t handler, std::string_view event, ListenerId id, const Json& payload);

 private:
  struct Native {
    ListenerId id;
    std::string event;
    EventHandler handler;
  };
  struct Page {
    ListenerId id;
    std::string webview;
    std::string event;
    std::uint64_t handler;
  };
  std::mutex mutex_;
  ListenerId next_ = 1;
  std::vector<Native> natives_;
  std::vector<Page> pages_;
};

// JSON text safe to place in a script: U+2028/U+2029 escaped, invalid UTF-8 replaced.
std::string script_json(const Json& value);

}  // namespace vorna::shell
