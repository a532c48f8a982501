#pragma once
// Deep-link intake: which links of the `vorna` scheme are accepted, the queue the
// page drains, and what the window does when a link arrives.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/state.hpp"
#include "common/json.hpp"

namespace vorna {

// A link of scheme "vorna" with a non-empty host, as a DeepLinkPayload:
// {"action": host, "params": {name: value...}, "url": text}. Nothing otherwise.
std::optional<Json> parse_deep_link(std::string_view text);

// The window side of intake, implemented over the window shell by setup_app
// (app/setup_app.cpp).
struct DeepLinkSink {
  virtual ~DeepLinkSink() = default;
  // Emits "deep-link-signal" with the payload null to every listener; a failure is ignored.
  virtual void emit_signal() = 0;
  // Looks up the `main` window and asks it to show, take focus and unminimize, in
  // that order; a missing window or a failing request is ignored.
  virtual void show_main_window() = 0;
};

// One link from the deep-link facility, in the URL parser's serialised form (as
// shell::startup_link and on_new_deep_links give it). A rejected link is dropped
// silently; an accepted one is queued as given (the queue's lock is waited for,
// never skipped), then the signal is emitted and the window brought forward.
void handle_deep_link(std::string_view url_text, PendingDeepLinks& pending, DeepLinkSink& sink);

// Listener of "deep-link://new-url": the payload must be an array of strings that
// all parse as URLs, or the whole event is dropped; each URL goes through
// handle_deep_link in serialised form, in array order.
void on_new_deep_links(const Json& payload, PendingDeepLinks& pending, DeepLinkSink& sink);

// Empties the queue and answers its links as payloads, oldest first. Never fails.
Json take_pending_deep_links(PendingDeepLinks& pending);

}  // namespace vorna
