// The asset origin: the custom scheme that serves the asset table to the web
// view, and the answers of page calls to the page that made them.
#include <libsoup/soup.h>

#include "shell/assets.hpp"
#include "shell/gtk/internal.hpp"
#include "shell/origin.hpp"

namespace vorna::shell::gtk {
namespace {

using Headers = std::unique_ptr<SoupMessageHeaders, Releaser<SoupMessageHeaders, soup_message_headers_unref>>;

}  // namespace

void finish_request(WebKitURISchemeRequest* request, int status, const std::string& content_type, std::string body) {
  // The body moves to the heap and the GBytes free function deletes it, so the data stays valid
  // after this call returns, for as long as WebKit reads the stream.
  auto* owned = new std::string(std::move(body));
  Bytes bytes(g_bytes_new_with_free_func(
      owned->data(), owned->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, owned));
  Object<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes.get()));
  Object<WebKitURISchemeResponse> response(
      webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(g_bytes_get_size(bytes.get()))));
  webkit_uri_scheme_response_set_status(response.get(), status, nullptr);
  if (!content_type.empty()) webkit_uri_scheme_response_set_content_type(response.get(), content_type.c_str());
  // Headers too, so that fetch() sees the content type. No content security policy.
  Headers headers(soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE));
  if (!content_type.empty()) soup_message_headers_append(headers.get(), "Content-Type", content_type.c_str());
  // Every response from this function, asset or answer, carries no-store, so the web view keeps no
  // cached copy of it.
  soup_message_headers_append(headers.get(), "Cache-Control", "no-store");
  // release() hands the headers to the response, which takes ownership of them, so the holder must
  // not unref them as well.
  webkit_uri_scheme_response_set_http_headers(response.get(), headers.release());
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

namespace {

void on_asset_request(WebKitURISchemeRequest* request, gpointer data) {
  auto& shell = *static_cast<Shell::Impl*>(data);
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  if (!uri || !is_asset_origin(uri)) {
    std::unique_ptr<GError, Releaser<GError, g_error_free>> error(
        g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "unknown host"));
    webkit_uri_scheme_request_finish_error(request, error.get());
    return;
  }
  const char* raw_path = webkit_uri_scheme_request_get_path(request);
  std::string_view path = raw_path ? raw_path : "";
  // A path under answer_path goes to the answer store with the prefix cut off, so what remains is
  // the token. Any other path is looked up in the asset table.
  if (path.starts_with(answer_path)) return shell.answers().fetch(request, path.substr(answer_path.size()));
  auto served = serve_request(shell.context().assets, std::string(path));
  // A path with no matching asset is answered with status 500 and a plain-text body, not with 404.
  if (!served) return finish_request(request, 500, "text/plain", "asset not found");
  finish_request(request, 200, served->content_type, std::move(served->bytes));
}

}  // namespace

void serve_asset_origin(WebKitWebContext* context, Shell::Impl& shell) {
  // The handler gets the shell as user data with no destroy function, so the shell must outlive
  // the web context that calls it.
  webkit_web_context_register_uri_scheme(context, std::string(asset_scheme).c_str(), on_asset_request, &shell, nullptr);
}

// ---- answers -----------------------------------------------------------------

std::string AnswerStore::open(const std::string& window) {
  // Each call opens a fresh slot under a new random token and records the window, so forget can
  // drop the slot when that window's page goes.
  std::string token = random_token();
  slots_[token].window = window;
  return token;
}

void AnswerStore::fill(const std::string& token, std::string text) {
  auto it = slots_.find(token);
  if (it == slots_.end()) return;  // its page is gone
  // Two orders meet here. If the page has not fetched yet, the text is kept for fetch or take. If
  // a fetch is already waiting, it is finished now and the slot is dropped.
  if (!it->second.waiting) {
    it->second.text = std::move(text);
    return;
  }
  // The request is moved out before erase, because erasing the slot releases the reference it
  // holds.
  Object<WebKitURISchemeRequest> request = std::move(it->second.waiting);
  slots_.erase(it);
  finish_request(request.get(), 200, "application/json", std::move(text));
}

std::optional<std::string> AnswerStore::take(const std::string& token) {
  auto it = slots_.find(token);
  // Only a filled slot is taken, and taking it removes it. An unknown or unfilled token gives
  // nullopt and leaves the slot in place.
  if (it == slots_.end() || !it->second.text) return std::nullopt;
  std::optional<std::string> text = std::move(it->second.text);
  slots_.erase(it);
  return text;
}

void AnswerStore::fetch(WebKitURISchemeRequest* request, std::string_view token) {
  auto it = slots_.find(std::string(token));
  // An unknown token, or a second fetch while one already waits, gets 404. The waiting request is
  // never replaced.
  if (it == slots_.end() || it->second.waiting) return finish_request(request, 404, "text/plain", "no such answer");
  std::optional<std::string>& filled = it->second.text;
  if (!filled) {
    // Not filled yet: an extra reference keeps the request alive until fill finishes it.
    it->second.waiting = add_ref(request);
    return;
  }
  std::string text = std::move(*filled);
  slots_.erase(it);
  finish_request(request, 200, "application/json", std::move(text));
}

void AnswerStore::forget(const std::string& window) {
  // Drops every slot of the window, whether filled, waiting or empty.
  std::erase_if(slots_, [&](const auto& slot) { return slot.second.window == window; });
}

}  // namespace vorna::shell::gtk
