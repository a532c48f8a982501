// Service requests against a local HTTPS server in a process of its own, a fresh
// connection each time: through the program's own client (vorna_service, with the
// compiled-in roots plus a throw-away CA) and, for reference, through a bare
// libcurl handle whose roots (the same PEM text) it loads into an X509_STORE. The
// server answers without Nagle's delay, so that the clients' own costs show.
//
//   bench-service serve CA_FILE        writes the throw-away CA to CA_FILE, prints
//                                      the server's port, serves until stdin ends
//   bench-service vorna|reference PORT CA_FILE REQUESTS
//                                      prints "first <ms>": the process's first
//                                      request, its roots loaded and parsed, then
//                                      "<ms>" for each of REQUESTS more
//   bench-service deep MIB RUNS        an answer of MIB MiB of '[' refused at the
//                                      depth bound: "vorna <ms>" (the service's
//                                      answer reader) and "reference <ms>" (one
//                                      pass over the same text) per run
#include <curl/curl.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <future>
#include <iostream>
#include <iterator>
#include <string>
#include <thread>

#include "common/json.hpp"
#include "service/http.hpp"
#include "service/settings.hpp"
#include "support/local_service.hpp"

namespace {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

constexpr const char* answer_text = R"({"ok":true})";

int serve(const char* ca_file) {
  const auto& pki = vorna::testing::TestPki::instance();
  std::ofstream(ca_file) << pki.ca_pem;
  httplib::SSLServer server(pki.server_cert, pki.server_key);
  server.set_tcp_nodelay(true);
  server.Get("/api/v1/account",
             [](const httplib::Request&, httplib::Response& res) { res.set_content(answer_text, "application/json"); });
  int port = server.bind_to_any_port("127.0.0.1");
  std::thread serving([&] { server.listen_after_bind(); });
  std::printf("%d\n", port);
  std::fflush(stdout);
  std::string ignored((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
  server.stop();
  serving.join();
  return 0;
}

X509_STORE* load_store(const std::string& pem) {
  X509_STORE* store = X509_STORE_new();
  BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
  while (X509* cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr)) {
    X509_STORE_add_cert(store, cert);
    X509_free(cert);
  }
  BIO_free(bio);
  return store;
}

CURLcode use_store(CURL*, void* ssl_ctx, void* store) {
  X509_STORE_up_ref(static_cast<X509_STORE*>(store));
  SSL_CTX_set_cert_store(static_cast<SSL_CTX*>(ssl_ctx), static_cast<X509_STORE*>(store));
  return CURLE_OK;
}

std::size_t keep(char* data, std::size_t size, std::size_t count, void* out) {
  static_cast<std::string*>(out)->append(data, size * count);
  return size * count;
}

bool reference_request(const std::string& url, X509_STORE* store) {
  CURL* h = curl_easy_init();
  std::string body;
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_CAINFO, nullptr);
  curl_easy_setopt(h, CURLOPT_CAPATH, nullptr);
  curl_easy_setopt(h, CURLOPT_SSL_CTX_FUNCTION, use_store);
  curl_easy_setopt(h, CURLOPT_SSL_CTX_DATA, store);
  curl_easy_setopt(h, CURLOPT_FORBID_REUSE, 1L);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, keep);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &body);
  bool ok = curl_easy_perform(h) == CURLE_OK;
  curl_easy_cleanup(h);
  return ok && body == answer_text;
}

int client(bool mine, const std::string& port, const char* ca_file, int requests) {
  std::ifstream in(ca_file, std::ios::binary);
  std::string ca((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::string origin = "https://127.0.0.1:" + port;
  // Both clients trust the same text: the program's compiled-in roots and the CA.
  vorna::service::Settings settings{origin, vorna::service::default_settings().ca_pem + "\n" + ca};
  vorna::service::Request request{vorna::service::Method::get, origin + "/api/v1/account", {}, {}};
  X509_STORE* store = nullptr;
  for (int i = 0; i <= requests; ++i) {
    auto start = Clock::now();
    bool ok = false;
    std::string failure = "the answer differs";
    if (mine) {
      // The first call also starts the transfer loop and parses the roots.
      std::promise<vorna::AnswerResult> promise;
      auto answered = promise.get_future();
      vorna::service::send(settings, request,
                           [&promise](vorna::AnswerResult result) { promise.set_value(std::move(result)); });
      auto answer = answered.get();
      ok = answer.has_value();
      if (!ok) failure = answer.error();
    } else {
      if (!store) {
        curl_global_init(CURL_GLOBAL_DEFAULT);
        store = load_store(settings.ca_pem);
      }
      ok = reference_request(request.url, store);
    }
    double ms = ms_since(start);
    if (!ok) {
      std::fprintf(stderr, "bench-service: a request failed: %s\n", failure.c_str());
      return 1;
    }
    if (i == 0)
      std::printf("first %.3f\n", ms);
    else
      std::printf("%.3f\n", ms);
  }
  if (store) X509_STORE_free(store);
  return 0;
}

// The reader stops at the first level too deep however long the text; what
// "at once" costs is shown beside a single pass over the text.
int deep(std::size_t mib, int runs) {
  const std::string openings(mib << 20, '[');
  for (int run = 0; run < runs; ++run) {
    auto start = Clock::now();
    bool refused = !vorna::rewrite_json(openings, 128);
    double mine = ms_since(start);
    start = Clock::now();
    volatile bool found = std::memchr(openings.data(), ']', openings.size()) != nullptr;
    double pass = ms_since(start);
    if (!refused || found) {
      std::fprintf(stderr, "bench-service: the deep text was read\n");
      return 1;
    }
    std::printf("vorna %.3f\nreference %.3f\n", mine, pass);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "serve") == 0) return serve(argv[2]);
  if (argc == 5 && (std::strcmp(argv[1], "vorna") == 0 || std::strcmp(argv[1], "reference") == 0))
    return client(std::strcmp(argv[1], "vorna") == 0, argv[2], argv[3], std::atoi(argv[4]));
  if (argc == 4 && std::strcmp(argv[1], "deep") == 0)
    return deep(static_cast<std::size_t>(std::atoi(argv[2])), std::atoi(argv[3]));
  std::fprintf(stderr,
               "usage: bench-service serve CA_FILE | bench-service vorna|reference PORT CA_FILE REQUESTS | "
               "bench-service deep MIB RUNS\n");
  return 2;
}
