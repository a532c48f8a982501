// Deep-link intake: any text as a link, and any JSON value as the payload of a
// "deep-link://new-url" event. An accepted link is a payload with a non-empty
// action, and what intake queues the page can take back.
#include "app/deep_links.hpp"
#include "common/url.hpp"
#include "fuzz_support.hpp"

using namespace vorna;

namespace {

struct NoWindow : DeepLinkSink {
  void emit_signal() override {}
  void show_main_window() override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = fuzz::text_of(data, size);
  if (auto payload = parse_deep_link(text)) {
    fuzz::check(
        payload->is_object() && payload->contains("action") && payload->contains("params") && payload->contains("url"),
        "payload has action, params and url");
    fuzz::check((*payload)["action"].is_string() && !(*payload)["action"].get<std::string>().empty(),
                "action is a non-empty string");
    fuzz::check((*payload)["params"].is_object(), "params is an object");
  }
  PendingDeepLinks pending;
  NoWindow sink;
  // The facility hands links over in the URL parser's serialised form.
  if (auto url = url::parse(text)) handle_deep_link(url->href(), pending, sink);
  Json event = Json::parse(text, nullptr, false);
  if (!event.is_discarded()) on_new_deep_links(event, pending, sink);
  Json taken = take_pending_deep_links(pending);
  fuzz::check(taken.is_array(), "pending links are an array");
  (void)taken.dump();
  fuzz::check(take_pending_deep_links(pending).empty(), "taking empties the queue");
  return 0;
}
