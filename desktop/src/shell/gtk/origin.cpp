// The asset origin: the custom scheme that serves the asset table to the web view.
#include <libsoup/soup.h>

#include "shell/assets.hpp"
#include "shell/gtk/internal.hpp"
#include "shell/origin.hpp"

namespace vorna::shell::gtk {
namespace {

using Headers = std::unique_ptr<SoupMessageHeaders, Releaser<SoupMessageHeaders, soup_message_headers_unref>>;

void finish_with(WebKitURISchemeRequest* request, int status, const std::string& content_type, std::string body) {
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
  webkit_uri_scheme_response_set_http_headers(response.get(), headers.release());
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

void on_asset_request(WebKitURISchemeRequest* request, gpointer data) {
  const auto* assets = static_cast<const AssetTable*>(data);
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  if (!uri || !is_asset_origin(uri)) {
    std::unique_ptr<GError, Releaser<GError, g_error_free>> error(
        g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "unknown host"));
    webkit_uri_scheme_request_finish_error(request, error.get());
    return;
  }
  const char* path = webkit_uri_scheme_request_get_path(request);
  auto served = serve_request(*assets, path ? path : "");
  if (!served) return finish_with(request, 500, "text/plain", "asset not found");
  finish_with(request, 200, served->content_type, std::move(served->bytes));
}

}  // namespace

void serve_asset_origin(WebKitWebContext* context, const AssetTable& assets) {
  webkit_web_context_register_uri_scheme(context, std::string(asset_scheme).c_str(), on_asset_request,
                                         const_cast<AssetTable*>(&assets), nullptr);
}

}  // namespace vorna::shell::gtk
