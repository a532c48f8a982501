// One service request in-process against a local HTTPS server, a fresh connection
// each time: through the program's own client (vorna_service, with the compiled-in
// roots plus a throw-away CA) and, for reference, through a bare libcurl handle
// whose roots (the same PEM text) were loaded once into an X509_STORE. The server
// answers without Nagle's delay, so that the clients' own costs show.
//
//   bench-service RUNS       prints "<vorna ms> <reference ms>" per run, interleaved
#include <curl/curl.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <string>
#include <thread>

#include "service/http.hpp"
#include "service/settings.hpp"
#include "support/local_service.hpp"

namespace {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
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
  return ok && body == R"({"ok":true})";
}

}  // namespace

int main(int argc, char** argv) {
  int runs = argc > 1 ? std::atoi(argv[1]) : 30;
  curl_global_init(CURL_GLOBAL_DEFAULT);
  const auto& pki = vorna::testing::TestPki::instance();
  httplib::SSLServer server(pki.server_cert, pki.server_key);
  server.set_tcp_nodelay(true);
  server.Get("/api/v1/account", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(R"({"ok":true})", "application/json");
  });
  int port = server.bind_to_any_port("127.0.0.1");
  std::thread serving([&] { server.listen_after_bind(); });
  std::string origin = "https://127.0.0.1:" + std::to_string(port);
  vorna::service::Settings settings{origin, vorna::service::default_settings().ca_pem + "\n" + pki.ca_pem};
  vorna::service::Request request{vorna::service::Method::get, origin + "/api/v1/account", {}, {}};
  X509_STORE* store = load_store(settings.ca_pem);

  for (int i = -1; i < runs; ++i) {  // the first pair warms up
    auto start = Clock::now();
    std::promise<vorna::Result> promise;
    auto answered = promise.get_future();
    vorna::service::send(settings, request, [&promise](vorna::Result result) { promise.set_value(std::move(result)); });
    auto answer = answered.get();
    double mine = ms_since(start);
    start = Clock::now();
    bool ok = reference_request(request.url, store);
    double reference = ms_since(start);
    if (!answer || !ok) {
      std::fprintf(stderr, "bench-service: a request failed: %s\n", answer ? "reference" : answer.error().c_str());
      server.stop();
      serving.join();
      return 1;
    }
    if (i >= 0) std::printf("%.3f %.3f\n", mine, reference);
  }
  X509_STORE_free(store);
  server.stop();
  serving.join();
  return 0;
}
