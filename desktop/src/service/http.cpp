#include "service/http.hpp"

#include <curl/curl.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

#include "common/runtime.hpp"
#include "platform/platform.hpp"

namespace vorna::service {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int max_redirects = 10;
// JSON answers nested this deep or deeper are refused: writing them out again
// would exhaust a worker's stack.
constexpr int max_answer_depth = 128;
// A request whose head (request line and headers) would pass this is not sent.
// libcurl itself refuses heads near 1 MiB; below that every head goes out.
constexpr std::size_t max_request_head = std::size_t{512} << 10;
// libcurl 7.88 sends what does not fit its first write through its upload buffer
// and, for a request without a body, stops after one buffer's worth: a GET whose
// head passes twice the default buffer (64 KiB) was never finished. A buffer of
// libcurl's largest size takes the whole remainder of any head we send.
constexpr std::size_t large_request_head = std::size_t{32} << 10;
constexpr long largest_upload_buffer = 2L << 20;
// How long the transfer loop sleeps at most while requests run: the silence
// check's resolution.
constexpr int loop_tick_ms = 1000;
constexpr int idle_wait_ms = 3'600'000;
// Answers up to this size are read and handed on by the transfer loop itself.
constexpr std::size_t answer_read_on_loop = std::size_t{64} << 10;
// Transfers that run at once; later ones wait their turn (each running one holds
// a socket, and a process has only so many file handles).
constexpr std::size_t max_running_transfers = 64;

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

// ---- trusted roots, parsed once ----------------------------------------------

// A PEM bundle parsed into one certificate store that every connection shares.
// The bundle is known by its size and hash, not by a copy of its text: the
// program's own is 220 KB, already held once by its settings (and the bundles
// come from settings, never from a peer).
struct TrustedRoots {
  std::size_t size = 0;
  std::size_t hash = 0;
  X509_STORE* store = nullptr;

  TrustedRoots(const std::string& pem, std::size_t pem_hash)
      : size(pem.size()), hash(pem_hash), store(X509_STORE_new()) {
    if (!store) return;
    BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
    STACK_OF(X509_INFO)* infos = bio ? PEM_X509_INFO_read_bio(bio, nullptr, nullptr, nullptr) : nullptr;
    for (int i = 0; infos && i < sk_X509_INFO_num(infos); ++i) {
      X509_INFO* info = sk_X509_INFO_value(infos, i);
      if (info->x509) X509_STORE_add_cert(store, info->x509);
      if (info->crl) X509_STORE_add_crl(store, info->crl);
    }
    if (infos) sk_X509_INFO_pop_free(infos, X509_INFO_free);
    if (bio) BIO_free(bio);
    ERR_clear_error();
    // As libcurl does for the bundles it loads: an intermediate in the bundle
    // is an anchor of its own.
    X509_STORE_set_flags(store, X509_V_FLAG_PARTIAL_CHAIN);
  }
  ~TrustedRoots() { X509_STORE_free(store); }
  TrustedRoots(const TrustedRoots&) = delete;
  TrustedRoots& operator=(const TrustedRoots&) = delete;
};

// The parsed form of each bundle in use (one in the program; tests use a few).
std::shared_ptr<const TrustedRoots> roots_for(const std::string& pem) {
  constexpr std::size_t kept = 8;
  static std::mutex mutex;
  // Never destroyed: the transfer loop may still hold entries at exit.
  static auto* cache = new std::vector<std::shared_ptr<const TrustedRoots>>();
  std::size_t hash = std::hash<std::string>{}(pem);
  std::lock_guard lock(mutex);
  for (const auto& roots : *cache)
    if (roots->size == pem.size() && roots->hash == hash) return roots;
  auto roots = std::make_shared<const TrustedRoots>(pem, hash);
  if (cache->size() == kept) cache->erase(cache->begin());
  cache->push_back(roots);
  return roots;
}

// Gives a new TLS context the shared store instead of any store of its own, so
// that only the configured roots are trusted and no bundle is parsed again.
CURLcode use_trusted_roots(CURL*, void* ssl_ctx, void* user) {
  const auto& roots = *static_cast<const TrustedRoots*>(user);
  if (!roots.store || X509_STORE_up_ref(roots.store) != 1) return CURLE_SSL_CERTPROBLEM;
  SSL_CTX_set_cert_store(static_cast<SSL_CTX*>(ssl_ctx), roots.store);
  return CURLE_OK;
}

// ---- URLs --------------------------------------------------------------------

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

std::string_view header_value(std::string_view line, std::size_t name_length) {
  std::string_view value = line.substr(name_length);
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
  while (!value.empty() && std::isspace(static_cast<unsigned char>(value.back()))) value.remove_suffix(1);
  return value;
}

// ---- one request/answer exchange ---------------------------------------------

// What one request/answer exchange left behind.
struct Hop {
  long status = 0;
  bool head_done = false;                // the final answer head has been read
  bool has_location = false;             // that head carries a Location
  std::optional<std::size_t> announced;  // its Content-Length
  std::string body;
  std::string location;  // as the server wrote it, maybe relative
  // When bytes last arrived or left, and how many the progress meter saw.
  Clock::time_point last_activity = Clock::now();
  curl_off_t received = 0, sent = 0;

  bool redirects() const { return head_done && has_location && is_followed_redirect(status); }
};

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto& hop = *static_cast<Hop*>(user);
  hop.last_activity = Clock::now();
  std::string_view line(data, size * count);
  if (line.starts_with("HTTP/")) {
    // A new head: "HTTP/1.1 200 OK". Earlier 1xx heads are forgotten.
    hop.status = 0;
    hop.head_done = false;
    hop.has_location = false;
    hop.announced.reset();
    std::size_t space = line.find(' ');
    if (space != std::string_view::npos)
      for (std::size_t i = space + 1; i < line.size() && std::isdigit(static_cast<unsigned char>(line[i])); ++i)
        hop.status = hop.status * 10 + (line[i] - '0');
  } else if (line == "\r\n" || line == "\n") {
    if (hop.status >= 200) {
      hop.head_done = true;
      // A redirect's own body is not needed, and an answer announced larger than
      // we read is refused before its body: either way, stop here.
      if (hop.redirects() || hop.announced.value_or(0) > max_answer_bytes) return 0;
      if (hop.announced) hop.body.reserve(*hop.announced);
    }
  } else if (!hop.has_location && starts_with_ci(line, "location:")) {
    hop.has_location = true;
    hop.location = header_value(line, 9);
  } else if (starts_with_ci(line, "content-length:")) {
    std::string_view value = header_value(line, 15);
    std::size_t length = 0;
    bool digits = !value.empty() && value.size() <= 18;
    for (char c : value) {
      if (!std::isdigit(static_cast<unsigned char>(c)))
        digits = false;
      else
        length = length * 10 + static_cast<std::size_t>(c - '0');
    }
    // A length too long to read counts as too large.
    hop.announced = digits ? length : max_answer_bytes + 1;
  }
  return size * count;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto& hop = *static_cast<Hop*>(user);
  hop.last_activity = Clock::now();
  if (size * count > max_answer_bytes - hop.body.size()) return 0;  // past the cap: stop at once
  hop.body.append(data, size * count);
  return size * count;
}

int on_progress(void* user, curl_off_t, curl_off_t received, curl_off_t, curl_off_t sent) {
  auto& hop = *static_cast<Hop*>(user);
  if (received != hop.received || sent != hop.sent) {
    hop.received = received;
    hop.sent = sent;
    hop.last_activity = Clock::now();
  }
  return 0;
}

// The sockets of one exchange (several while addresses race to connect), so that
// the loop can ask the system what arrived on them: a byte that libcurl holds
// back (a TLS handshake, half a status line) is still a byte that moved.
struct Sockets {
  std::vector<curl_socket_t> open;
  std::uint64_t counted = 0;  // received and acknowledged, on every socket so far
  std::uint64_t closed = 0;   // of which on sockets closed since
  Clock::time_point sampled;  // when the counts were last asked for
};

int on_socket_created(void* user, curl_socket_t socket, curlsocktype) {
  static_cast<Sockets*>(user)->open.push_back(socket);
  return CURL_SOCKOPT_OK;
}

int on_socket_close(void* user, curl_socket_t socket) {
  auto& sockets = *static_cast<Sockets*>(user);
  // What it carried still counts as moved.
  if (auto traffic = platform::socket_traffic(static_cast<std::intptr_t>(socket)))
    sockets.closed += traffic->received + traffic->acknowledged;
  std::erase(sockets.open, socket);
  return platform::close_socket(static_cast<std::intptr_t>(socket)) ? 0 : 1;
}

struct Exchange {
  std::string method;  // "GET", "POST", "PATCH"
  std::optional<std::string> authorization;
  std::optional<std::string> payload;  // JSON text, with Content-Type
};

// One request as it goes from hop to hop.
struct Flight {
  Exchange exchange;
  Target target;
  ProxyChoice proxy;
  std::shared_ptr<const TrustedRoots> roots;
  std::string proxy_roots_pem;  // for an https: proxy, which libcurl gives no store of ours
  std::chrono::milliseconds silence_limit;
  int followed = 0;
  Reply done;
};

// Hands a failure to a worker.
void finish(Flight& flight, AnswerResult result) {
  Runtime::instance().post(
      [done = std::move(flight.done), result = std::move(result)]() mutable { done(std::move(result)); });
}

void start_hop(std::shared_ptr<Flight> flight);

// One exchange on a fresh handle; no connection outlives it.
class Transfer {
 public:
  explicit Transfer(std::shared_ptr<Flight> flight) : flight_(std::move(flight)), easy_(curl_easy_init()) {}

  // Sets the handle up; false when that failed.
  bool prepare(std::size_t head_estimate) {
    CURL* h = easy_.get();
    if (!h) return false;
    const Flight& f = *flight_;
    const Exchange& exchange = f.exchange;
    curl_slist* raw = nullptr;
    bool complete = true;
    auto add = [&](const std::string& header) {
      if (curl_slist* next = curl_slist_append(raw, header.c_str()))
        raw = next;
      else
        complete = false;
    };
    if (exchange.authorization) add("Authorization: " + *exchange.authorization);
    if (exchange.payload)
      add("Content-Type: application/json");
    else if (exchange.method != "GET")
      add("Content-Type:");  // no form type for an empty POST
    add("Expect:");
    headers_.reset(raw);
    if (!complete) return false;

    curl_blob roots{const_cast<char*>(f.proxy_roots_pem.data()), f.proxy_roots_pem.size(), CURL_BLOB_NOCOPY};

    curl_easy_setopt(h, CURLOPT_URL, f.target.href.c_str());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    // No time-outs of libcurl's own: the loop fails a silent transfer.
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(INT_MAX));
    // A fresh connection, name lookup and TLS session for every request.
    curl_easy_setopt(h, CURLOPT_FRESH_CONNECT, 1L);
    curl_easy_setopt(h, CURLOPT_FORBID_REUSE, 1L);
    curl_easy_setopt(h, CURLOPT_DNS_CACHE_TIMEOUT, 0L);
    curl_easy_setopt(h, CURLOPT_SSL_SESSIONID_CACHE, 0L);
    // Trust exactly the configured roots: no bundle file, no certificate folder;
    // the parsed store is handed to each TLS context.
    // libcurl's own store cache (shared by the transfer loop's handles) is off,
    // or a store of one request's roots would serve another's.
    curl_easy_setopt(h, CURLOPT_CAINFO, nullptr);
    curl_easy_setopt(h, CURLOPT_CAPATH, nullptr);
    curl_easy_setopt(h, CURLOPT_CA_CACHE_TIMEOUT, 0L);
    curl_easy_setopt(h, CURLOPT_SSL_CTX_FUNCTION, use_trusted_roots);
    curl_easy_setopt(h, CURLOPT_SSL_CTX_DATA, const_cast<TrustedRoots*>(f.roots.get()));
    curl_easy_setopt(h, CURLOPT_PROXY_CAINFO, nullptr);
    curl_easy_setopt(h, CURLOPT_PROXY_CAPATH, nullptr);
    if (!f.proxy_roots_pem.empty()) curl_easy_setopt(h, CURLOPT_PROXY_CAINFO_BLOB, &roots);
    curl_easy_setopt(h, CURLOPT_PROXY, f.proxy.proxy.c_str());
    curl_easy_setopt(h, CURLOPT_NOPROXY, f.proxy.no_proxy.c_str());
    curl_easy_setopt(h, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers_.get());
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &hop_);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &hop_);
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, on_progress);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &hop_);
    curl_easy_setopt(h, CURLOPT_SOCKOPTFUNCTION, on_socket_created);
    curl_easy_setopt(h, CURLOPT_SOCKOPTDATA, &sockets_);
    curl_easy_setopt(h, CURLOPT_CLOSESOCKETFUNCTION, on_socket_close);
    curl_easy_setopt(h, CURLOPT_CLOSESOCKETDATA, &sockets_);
    if (head_estimate > large_request_head) curl_easy_setopt(h, CURLOPT_UPLOAD_BUFFERSIZE, largest_upload_buffer);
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
    return true;
  }

  CURL* handle() const { return easy_.get(); }

  // The exchange leaves the queue and starts: the silence limit counts from here.
  void begin() { hop_.last_activity = Clock::now(); }

  // True when nothing has arrived or left for the silence limit: no byte the
  // system received or saw acknowledged on the exchange's sockets, nor any that
  // libcurl handed over.
  bool silent(Clock::time_point now) {
    if (now - sockets_.sampled < std::chrono::milliseconds(loop_tick_ms)) return false;
    sockets_.sampled = now;
    std::uint64_t moved = sockets_.closed;
    for (curl_socket_t socket : sockets_.open)
      if (auto traffic = platform::socket_traffic(static_cast<std::intptr_t>(socket)))
        moved += traffic->received + traffic->acknowledged;
    if (moved != sockets_.counted) {
      sockets_.counted = moved;
      hop_.last_activity = now;
    }
    return now - hop_.last_activity >= flight_->silence_limit;
  }

  // The exchange is over (`code` from libcurl, or a time-out of the loop's own):
  // follow a redirect, or hand the result on.
  void complete(CURLcode code) {
    Flight& f = *flight_;
    if (hop_.redirects()) {
      if (++f.followed > max_redirects) return finish(f, fail(redirect_error(f.target.href)));
      auto next = resolve(f.target, hop_.location);
      // Never from TLS to plain text: the request, its body included, would go out readable.
      if (!next || next->scheme != "https") return finish(f, fail(redirect_error(f.target.href)));
      if (hop_.status == 301 || hop_.status == 302 || hop_.status == 303) {
        f.exchange.method = "GET";
        f.exchange.payload.reset();
      }
      // Credentials stay with the origin they were meant for.
      if (!same_origin(f.target, *next)) f.exchange.authorization.reset();
      f.target = std::move(*next);
      return start_hop(std::move(flight_));
    }
    if (code != CURLE_OK) return finish(f, fail(hop_.head_done ? decoding_error() : sending_error(f.target.href)));
    // The answer is written out again as text, never built as a value: the page
    // gets the text. A small one costs the loop less than waking a worker for
    // it, which on a busy machine first waits for a processor (it made a request
    // a third slower); reading a large answer is work for a worker.
    if (hop_.body.size() <= answer_read_on_loop) {
      auto value = rewrite_json(hop_.body, max_answer_depth);
      Reply done = std::move(f.done);
      done(value ? AnswerResult(std::move(*value)) : fail(decoding_error()));
      return;
    }
    Runtime::instance().post([done = std::move(f.done), body = std::move(hop_.body)]() mutable {
      auto value = rewrite_json(body, max_answer_depth);
      std::string().swap(body);
      done(value ? AnswerResult(std::move(*value)) : fail(decoding_error()));
    });
  }

 private:
  std::shared_ptr<Flight> flight_;
  Sockets sockets_;  // outlives the handle, whose clean-up may close a socket
  std::unique_ptr<CURL, EasyDeleter> easy_;
  std::unique_ptr<curl_slist, ListDeleter> headers_;
  Hop hop_;
};

// ---- the transfer loop -------------------------------------------------------

// One thread driving every request at once through libcurl's multi interface.
class TransferLoop {
 public:
  static TransferLoop& instance() {
    // Never destroyed: transfers are cut off at process exit.
    static auto* loop = new TransferLoop();
    return *loop;
  }

  void add(std::unique_ptr<Transfer> transfer) {
    {
      std::lock_guard lock(mutex_);
      incoming_.push_back(std::move(transfer));
    }
    curl_multi_wakeup(multi_);
  }

  bool ready() const { return multi_ != nullptr; }

 private:
  TransferLoop() : multi_(curl_multi_init()) {
    if (multi_) std::thread([this] { run(); }).detach();
  }

  void run() {
    std::unordered_map<CURL*, std::unique_ptr<Transfer>> running;
    std::deque<std::unique_ptr<Transfer>> waiting;
    // Ends one transfer; completing it may queue the next hop.
    auto end = [&](CURL* handle, CURLcode code) {
      curl_multi_remove_handle(multi_, handle);
      auto node = running.extract(handle);
      if (node.empty()) return;
      try {
        node.mapped()->complete(code);
      } catch (...) {
        // Out of memory while completing: the call stays unanswered, the loop goes on.
      }
    };
    for (;;) {
      std::vector<std::unique_ptr<Transfer>> fresh;
      {
        std::lock_guard lock(mutex_);
        fresh.swap(incoming_);
      }
      for (auto& transfer : fresh) waiting.push_back(std::move(transfer));
      while (running.size() < max_running_transfers && !waiting.empty()) {
        std::unique_ptr<Transfer> transfer = std::move(waiting.front());
        waiting.pop_front();
        transfer->begin();
        CURL* handle = transfer->handle();
        running.emplace(handle, std::move(transfer));
        if (curl_multi_add_handle(multi_, handle) != CURLM_OK) end(handle, CURLE_FAILED_INIT);
      }
      int active = 0;
      curl_multi_perform(multi_, &active);
      int queued = 0;
      while (CURLMsg* message = curl_multi_info_read(multi_, &queued))
        if (message->msg == CURLMSG_DONE) end(message->easy_handle, message->data.result);
      // A connection on which nothing happened for the limit has failed.
      const auto now = Clock::now();
      std::vector<CURL*> silent;
      for (const auto& [handle, transfer] : running)
        if (transfer->silent(now)) silent.push_back(handle);
      for (CURL* handle : silent) end(handle, CURLE_OPERATION_TIMEDOUT);
      const bool room = !waiting.empty() && running.size() < max_running_transfers;
      curl_multi_poll(multi_, nullptr, 0, room ? 0 : running.empty() ? idle_wait_ms : loop_tick_ms, nullptr);
    }
  }

  CURLM* multi_;
  std::mutex mutex_;
  std::vector<std::unique_ptr<Transfer>> incoming_;
};

void start_hop(std::shared_ptr<Flight> flight) {
  Flight& f = *flight;
  // Request line, our headers and room for the ones libcurl adds.
  std::size_t head = f.target.href.size() + (f.exchange.authorization ? f.exchange.authorization->size() + 16 : 0) +
                     f.proxy.proxy.size() + 512;
  if (head > max_request_head) return finish(f, fail(sending_error(f.target.href)));
  auto transfer = std::make_unique<Transfer>(std::move(flight));
  TransferLoop& loop = TransferLoop::instance();
  if (!loop.ready() || !transfer->prepare(head)) return finish(f, fail(sending_error(f.target.href)));
  loop.add(std::move(transfer));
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

ProxyChoice proxy_from_environment(const std::function<std::optional<std::string>(const char*)>& getenv) {
  auto first = [&](std::initializer_list<const char*> names) -> std::string {
    for (const char* name : names)
      if (auto value = getenv(name); value && !value->empty()) return *value;
    return {};
  };
  return {first({"HTTPS_PROXY", "https_proxy", "ALL_PROXY", "all_proxy"}), first({"NO_PROXY", "no_proxy"})};
}

void send(const Settings& settings, const Request& request, Reply done) {
  auto flight = std::make_shared<Flight>();
  flight->done = std::move(done);
  Exchange& exchange = flight->exchange;
  exchange.method = request.method == Method::get ? "GET" : request.method == Method::post ? "POST" : "PATCH";
  if (request.key) {
    std::string value = "Bearer " + *request.key;
    if (!header_value_ok(value)) return finish(*flight, fail(builder_error()));
    exchange.authorization = std::move(value);
  }
  if (request.body) {
    try {
      exchange.payload = request.body->dump();
    } catch (const Json::exception&) {
      return finish(*flight, fail(builder_error()));
    }
  }
  global_init();
  auto target = parse_target(request.url);
  if (!target) return finish(*flight, fail(builder_error()));
  flight->target = std::move(*target);
  flight->proxy = proxy_from_environment(platform::environment_variable);
  flight->roots = roots_for(settings.ca_pem);
  if (!flight->proxy.proxy.empty()) flight->proxy_roots_pem = settings.ca_pem;
  flight->silence_limit = settings.silence_limit;
  start_hop(std::move(flight));
}

}  // namespace vorna::service
