#include "service/http.hpp"

#include <curl/curl.h>

#include <cctype>
#include <climits>
#include <cstdlib>
#include <memory>
#include <mutex>

namespace vorna::service {
namespace {

constexpr int max_redirects = 10;
// JSON answers nested this deep or deeper are refused: writing them out again
// would exhaust a worker's stack.
constexpr int max_answer_depth = 128;

std::string builder_error() { return "builder error"; }
std::string sending_error(std::string_view url) { return "error sending request for url (" + std::string(url) + ")"; }
std::string redirect_error(std::string_view url) {
  return "error following redirect for url (" + std::string(url) + ")";
}
std::string decoding_error() { return "error decoding response body"; }

void global_init() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct UrlDeleter {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
struct EasyDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct ListDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

std::string url_part(CURLU* u, CURLUPart part, unsigned flags = 0) {
  char* text = nullptr;
  if (curl_url_get(u, part, &text, flags) != CURLUE_OK || !text) return {};
  std::string out(text);
  curl_free(text);
  return out;
}

// A parsed http(s) URL: its serialised form and the parts that make its origin.
struct Target {
  std::string href, scheme, host, port;
};

std::optional<Target> parse_target(const std::string& text) {
  std::unique_ptr<CURLU, UrlDeleter> u(curl_url());
  if (!u || curl_url_set(u.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK) return std::nullopt;
  Target t{url_part(u.get(), CURLUPART_URL), url_part(u.get(), CURLUPART_SCHEME), url_part(u.get(), CURLUPART_HOST),
           url_part(u.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT)};
  for (char& c : t.scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (char& c : t.host) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if ((t.scheme != "http" && t.scheme != "https") || t.host.empty() || t.href.empty()) return std::nullopt;
  return t;
}

// `location` (absolute or relative) resolved against `base`.
std::optional<Target> resolve(const Target& base, const std::string& location) {
  std::unique_ptr<CURLU, UrlDeleter> u(curl_url());
  if (!u || curl_url_set(u.get(), CURLUPART_URL, base.href.c_str(), 0) != CURLUE_OK ||
      curl_url_set(u.get(), CURLUPART_URL, location.c_str(), 0) != CURLUE_OK)
    return std::nullopt;
  return parse_target(url_part(u.get(), CURLUPART_URL));
}

bool same_origin(const Target& a, const Target& b) {
  return a.scheme == b.scheme && a.host == b.host && a.port == b.port;
}

bool starts_with_ci(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
  return true;
}

// What one request/answer exchange left behind.
struct Hop {
  long status = 0;
  bool head_done = false;      // the final answer head has been read
  bool has_location = false;   // that head carries a Location
  std::string body;
  std::string location;        // as the server wrote it, maybe relative

  bool redirects() const { return head_done && has_location && is_followed_redirect(status); }
};

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto& hop = *static_cast<Hop*>(user);
  std::string_view line(data, size * count);
  if (line.starts_with("HTTP/")) {
    // A new head: "HTTP/1.1 200 OK". Earlier 1xx heads are forgotten.
    hop.status = 0;
    hop.head_done = false;
    hop.has_location = false;
    std::size_t space = line.find(' ');
    if (space != std::string_view::npos)
      for (std::size_t i = space + 1; i < line.size() && std::isdigit(static_cast<unsigned char>(line[i])); ++i)
        hop.status = hop.status * 10 + (line[i] - '0');
  } else if (line == "\r\n" || line == "\n") {
    if (hop.status >= 200) hop.head_done = true;
  } else if (!hop.has_location && starts_with_ci(line, "location:")) {
    std::string_view value = line.substr(9);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    while (!value.empty() && std::isspace(static_cast<unsigned char>(value.back()))) value.remove_suffix(1);
    hop.has_location = true;
    hop.location = value;
  }
  return size * count;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto& hop = *static_cast<Hop*>(user);
  // A redirect's own body is not needed: stop reading it.
  if (hop.redirects()) return 0;
  hop.body.append(data, size * count);
  return size * count;
}

struct Exchange {
  std::string method;  // "GET", "POST", "PATCH"
  std::optional<std::string> authorization;
  std::optional<std::string> payload;  // JSON text, with Content-Type
};

// One request on a fresh handle; no connection outlives it.
std::optional<Hop> perform(const Settings& settings, const ProxyChoice& proxy, const Target& target,
                           const Exchange& exchange, CURLcode& code) {
  std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
  if (!easy) return std::nullopt;
  CURL* h = easy.get();
  Hop hop;

  curl_slist* raw = nullptr;
  auto add = [&](const std::string& header) {
    if (curl_slist* next = curl_slist_append(raw, header.c_str())) raw = next;
  };
  if (exchange.authorization) add("Authorization: " + *exchange.authorization);
  if (exchange.payload) add("Content-Type: application/json");
  else if (exchange.method != "GET") add("Content-Type:");  // no form type for an empty POST
  add("Expect:");
  std::unique_ptr<curl_slist, ListDeleter> headers(raw);

  curl_blob roots{const_cast<char*>(settings.ca_pem.data()), settings.ca_pem.size(), CURL_BLOB_COPY};

  curl_easy_setopt(h, CURLOPT_URL, target.href.c_str());
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(INT_MAX));
  // Trust exactly the configured roots: no bundle file, no certificate folder.
  curl_easy_setopt(h, CURLOPT_CAINFO, nullptr);
  curl_easy_setopt(h, CURLOPT_CAPATH, nullptr);
  curl_easy_setopt(h, CURLOPT_CAINFO_BLOB, &roots);
  curl_easy_setopt(h, CURLOPT_PROXY_CAINFO, nullptr);
  curl_easy_setopt(h, CURLOPT_PROXY_CAPATH, nullptr);
  curl_easy_setopt(h, CURLOPT_PROXY_CAINFO_BLOB, &roots);
  curl_easy_setopt(h, CURLOPT_PROXY, proxy.proxy.c_str());
  curl_easy_setopt(h, CURLOPT_NOPROXY, proxy.no_proxy.c_str());
  curl_easy_setopt(h, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &hop);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &hop);
  if (exchange.method == "POST") {
    curl_easy_setopt(h, CURLOPT_POST, 1L);
  } else if (exchange.method != "GET") {
    curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, exchange.method.c_str());
  }
  if (exchange.method != "GET") {
    const char* data = exchange.payload ? exchange.payload->c_str() : "";
    curl_off_t size = exchange.payload ? static_cast<curl_off_t>(exchange.payload->size()) : 0;
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, size);
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, data);
  }
  code = curl_easy_perform(h);
  return hop;
}

}  // namespace

bool is_followed_redirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

bool header_value_ok(std::string_view value) {
  for (unsigned char c : value)
    if ((c < 0x20 && c != '\t') || c == 0x7F) return false;
  return true;
}

ProxyChoice proxy_from_environment(const std::function<const char*(const char*)>& getenv) {
  auto first = [&](std::initializer_list<const char*> names) -> std::string {
    for (const char* name : names)
      if (const char* value = getenv(name); value && *value) return value;
    return {};
  };
  return {first({"HTTPS_PROXY", "https_proxy", "ALL_PROXY", "all_proxy"}), first({"NO_PROXY", "no_proxy"})};
}

Result send(const Settings& settings, const Request& request) {
  Exchange exchange;
  exchange.method = request.method == Method::get ? "GET" : request.method == Method::post ? "POST" : "PATCH";
  if (request.key) {
    std::string value = "Bearer " + *request.key;
    if (!header_value_ok(value)) return fail(builder_error());
    exchange.authorization = std::move(value);
  }
  if (request.body) {
    try {
      exchange.payload = request.body->dump();
    } catch (const Json::exception&) {
      return fail(builder_error());
    }
  }
  global_init();
  auto target = parse_target(request.url);
  if (!target) return fail(builder_error());
  ProxyChoice proxy = proxy_from_environment([](const char* name) { return std::getenv(name); });

  for (int followed = 0;;) {
    CURLcode code = CURLE_OK;
    auto hop = perform(settings, proxy, *target, exchange, code);
    if (!hop) return fail(sending_error(target->href));
    if (hop->redirects()) {
      if (++followed > max_redirects) return fail(redirect_error(target->href));
      auto next = resolve(*target, hop->location);
      if (!next) return fail(redirect_error(target->href));
      if (hop->status == 301 || hop->status == 302 || hop->status == 303) {
        exchange.method = "GET";
        exchange.payload.reset();
      }
      // Credentials stay with the origin they were meant for.
      if (!same_origin(*target, *next)) exchange.authorization.reset();
      target = std::move(next);
      continue;
    }
    if (code != CURLE_OK) return fail(hop->head_done ? decoding_error() : sending_error(target->href));
    auto value = parse_json_strict(hop->body, max_answer_depth);
    if (!value) return fail(decoding_error());
    return std::move(*value);
  }
}

}  // namespace vorna::service
