/*
 * Drives the service's request helpers against local HTTPS servers and checks what goes out on the
 * wire and what comes back. ServiceRequests runs each test under a temporary home holding the key
 * "key-1" and a LocalService whose received requests and scripted answers the test inspects.
 * ServiceEdges instead uses a ScriptedServer per case, whose script writes raw bytes, so it can
 * cover silence, trickles, oversized answers and connection counts. Every helper delivers its
 * result through a Reply callback, and wait_for turns that into a blocking call. A few tests start
 * many requests before waiting on any, so their cases run at the same time.
 */
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <poll.h>

#include <fstream>
#include <future>
#include <iostream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "product/key_file.hpp"
#include "service/api.hpp"
#include "service/commands.hpp"
#include "service/http.hpp"
#include "support/local_service.hpp"
#include "support/scripted_server.hpp"

namespace vorna::service {
namespace {

using product::save_api_key;
using testing::Answer;
using ::testing::ElementsAre;
using testing::LocalService;
using testing::Received;
using testing::ScopedEnv;
using testing::TempHome;
using ::testing::UnorderedElementsAreArray;

// The test PKI's CA is the only root given, so these settings trust exactly the local service's
// certificate.
Settings settings_for(const LocalService& service) { return {service.origin(), testing::TestPki::instance().ca_pem}; }

// Folds a result into one string, "ok " plus the JSON text or "err " plus the message, so each
// expectation is a single comparison.
std::string text_of(const AnswerResult& r) { return r ? "ok " + json_text_of(*r) : "err " + r.error(); }

// Starts a request with `start(done)` and waits for its result, at most `limit`
// (nullopt past it; a late answer then goes nowhere).
template <class Start>
std::optional<AnswerResult> wait_for(Start start, std::chrono::seconds limit = std::chrono::seconds(300)) {
  // Held by shared pointer so the callback keeps the promise alive even after wait_for has given
  // up and returned.
  auto promise = std::make_shared<std::promise<AnswerResult>>();
  auto future = promise->get_future();
  start([promise](AnswerResult r) { promise->set_value(std::move(r)); });
  // Past `limit` the future is dropped; a later set_value then lands in a promise that no one
  // reads.
  if (future.wait_for(limit) != std::future_status::ready) return std::nullopt;
  return future.get();
}

// The helpers and commands as a caller that waits for them sees them.
AnswerResult api_get(const Settings& s, const std::string& path) {
  // Blocks until the reply arrives; the default 300 s bound is there only to catch a hang.
  return *wait_for([&](Reply d) { service::api_get(s, path, std::move(d)); });
}
AnswerResult api_post(const Settings& s, const std::string& path, const Json& body) {
  return *wait_for([&](Reply d) { service::api_post(s, path, body, std::move(d)); });
}
AnswerResult api_patch(const Settings& s, const std::string& path, const Json& body) {
  return *wait_for([&](Reply d) { service::api_patch(s, path, body, std::move(d)); });
}
AnswerResult create_device_code(const Settings& s) {
  return *wait_for([&](Reply d) { service::create_device_code(s, std::move(d)); });
}
AnswerResult poll_device_code(const Settings& s, const std::string& code) {
  return *wait_for([&](Reply d) { service::poll_device_code(s, std::move(d), code); });
}
AnswerResult check_for_updates(const Settings& s, const std::string& version) {
  return *wait_for([&](Reply d) { service::check_for_updates(s, std::move(d), version); });
}

// A port on which nothing listens.
int closed_port() {
  // The address is zero-initialised, so its port is 0 and bind picks a free loopback port;
  // getsockname reads that port back before the socket is closed, leaving the port without a
  // listener.
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(fd);
  // Converts from network byte order so the number can go straight into an origin string.
  return ntohs(addr.sin_port);
}

// Fixture shared by the tests that talk to a LocalService.
class ServiceRequests : public ::testing::Test {
 protected:
  // Each test starts with "key-1" saved under the temporary home, which is why the Authorization
  // headers below read "Bearer key-1".
  void SetUp() override { ASSERT_TRUE(save_api_key("key-1")); }
  // Members are built in declaration order, so the home exists before the service and `settings`
  // can only be taken once `service` has been constructed.
  TempHome home;
  LocalService service;
  Settings settings = settings_for(service);
};

TEST_F(ServiceRequests, SendOnlyTheAllowedHeaders) {
  // Four requests go out in this order, and got[0] to got[3] are checked against them below.
  ASSERT_EQ(text_of(api_get(settings, "/account")), R"(ok {"ok":true})");
  ASSERT_TRUE(api_post(settings, "/websites", Json{{"url", "u"}, {"name", "n"}}));
  // The body is a JSON string of 1,100 KiB, so the outgoing body is that many bytes plus its two
  // quotes; the header check below shows that no Expect header goes out even at this size.
  ASSERT_TRUE(api_patch(settings, "/x", Json(std::string(1100 * 1024, 'a'))));  // large enough for curl's Expect
  ASSERT_TRUE(create_device_code(settings));
  auto got = service.received();
  ASSERT_EQ(got.size(), 4u);

  EXPECT_EQ(got[0].method, "GET");
  EXPECT_EQ(got[0].target, "/api/v1/account");
  // Header names arrive lower-cased; a GET carries only these three.
  EXPECT_THAT(got[0].header_names(), UnorderedElementsAreArray({"accept", "authorization", "host"}));
  EXPECT_EQ(got[0].header("Authorization"), "Bearer key-1");
  EXPECT_EQ(got[0].header("Accept"), "*/*");

  EXPECT_EQ(got[1].method, "POST");
  // Members are written sorted by name, so "name" comes before "url" whatever order they were
  // given in.
  EXPECT_EQ(got[1].body, R"({"name":"n","url":"u"})");
  EXPECT_THAT(got[1].header_names(),
              UnorderedElementsAreArray({"accept", "authorization", "content-length", "content-type", "host"}));
  EXPECT_EQ(got[1].header("Content-Type"), "application/json");

  EXPECT_EQ(got[2].method, "PATCH");
  EXPECT_EQ(got[2].body.size(), 1100u * 1024 + 2);
  EXPECT_THAT(got[2].header_names(),
              UnorderedElementsAreArray({"accept", "authorization", "content-length", "content-type", "host"}));

  EXPECT_EQ(got[3].method, "POST");
  // The device-code request lives outside /api/v1, carries no Authorization header, and sends an
  // empty body with an explicit length of 0.
  EXPECT_EQ(got[3].target, "/api/auth/device");
  EXPECT_EQ(got[3].body, "");
  EXPECT_THAT(got[3].header_names(), UnorderedElementsAreArray({"accept", "content-length", "host"}));
  EXPECT_EQ(got[3].header("Content-Length"), "0");
}

TEST_F(ServiceRequests, AnswerIsOneJsonValueWhateverTheStatus) {
  struct Case {
    Answer answer;
    std::string expected;
  };
  // The cases show 127 levels of nesting are accepted and 128 are refused.
  const std::string nested_127 = std::string(127, '[') + std::string(127, ']');
  const std::string nested_128 = std::string(128, '[') + std::string(128, ']');
  // Duplicate members keep the last value, members come out sorted, and 18446744073709551615 (2^64
  // − 1) survives exactly; any status with a JSON body counts as an answer, while empty, trailing,
  // truncated or invalid UTF-8 bodies give the decoding error.
  const Case cases[] = {
      {{401, R"({"error":"Invalid API key"})"}, R"(ok {"error":"Invalid API key"})"},
      {{500, R"({"b":1,"a":2,"a":3})"}, R"(ok {"a":3,"b":1})"},
      {{200, " [1, -2, 18446744073709551615, 1.5] \n"}, "ok [1,-2,18446744073709551615,1.5]"},
      {{200, "\"text\""}, R"(ok "text")"},
      {{200, "null"}, "ok null"},
      {{500, "<html><body>Internal error</body></html>", "text/html"}, "err error decoding response body"},
      {{204, ""}, "err error decoding response body"},
      {{200, ""}, "err error decoding response body"},
      {{200, R"({"a":1} x)"}, "err error decoding response body"},
      {{200, R"({"a":1}{"b":2})"}, "err error decoding response body"},
      {{200, R"({"a":)"}, "err error decoding response body"},
      {{200, R"({"a":1})", "application/json", {}, true}, "err error decoding response body"},  // connection lost
      {{200, "\"\xFF\""}, "err error decoding response body"},
      {{200, nested_127}, "ok " + nested_127},
      {{200, nested_128}, "err error decoding response body"},
      {{200, std::string(200000, '[') + std::string(200000, ']')}, "err error decoding response body"},
  };
  for (const Case& c : cases) {
    // Sets the answer the service gives to the next request.
    service.answer(c.answer);
    // The failure message shows only the first 60 bytes, because one body here is 400,000
    // characters long.
    EXPECT_EQ(text_of(api_get(settings, "/websites")), c.expected) << c.answer.body.substr(0, 60);
  }
}

TEST_F(ServiceRequests, FailuresBeforeTheAnswerNameTheUrl) {
  // Nothing listening.
  Settings closed{"https://127.0.0.1:" + std::to_string(closed_port()), settings.ca_pem};
  // The error names the full URL, with the percent-encoded segment and the query exactly as they
  // were given.
  EXPECT_EQ(text_of(api_get(closed, "/websites/a%2Fb/articles?pageSize=20")),
            "err error sending request for url (" + closed.origin + "/api/v1/websites/a%2Fb/articles?pageSize=20)");
  // A server whose certificate the configured roots do not vouch for (the compiled-in ones),
  // right after a request that trusted it: each request trusts its own roots only.
  ASSERT_TRUE(api_get(settings, "/account"));
  // The compiled-in roots do not include the test CA, so the TLS check fails even though the
  // previous request to the same origin succeeded.
  Settings untrusted{settings.origin, default_settings().ca_pem};
  ASSERT_FALSE(untrusted.ca_pem.empty());
  EXPECT_EQ(text_of(api_get(untrusted, "/account")),
            "err error sending request for url (" + settings.origin + "/api/v1/account)");
  // An empty CA bundle trusts nothing either, and the error for the update check names its own
  // path.
  EXPECT_EQ(text_of(check_for_updates(Settings{settings.origin, ""}, "0.5.4")),
            "err error sending request for url (" + settings.origin + "/api/desktop/latest?current=0.5.4)");
  // Only the one trusted /account request ever reached the service.
  EXPECT_EQ(service.received().size(), 1u);
}

TEST_F(ServiceRequests, BuilderErrorsSendNothing) {
  // Port 99999 is out of range and "not a url" cannot be parsed, so both fail before any
  // connection is made.
  EXPECT_EQ(text_of(api_get(Settings{"https://127.0.0.1:99999", settings.ca_pem}, "/account")), "err builder error");
  EXPECT_EQ(text_of(api_get(Settings{"not a url", settings.ca_pem}, "/account")), "err builder error");
  // CR, other control bytes and DEL in the key make the Authorization header unbuildable, and none
  // of these requests is sent.
  for (std::string key : {"a\rb", "a\x01z", "a\x7Fz"}) {
    testing::write_file(home.config(), "api_key = \"" + key + "\"\n");
    EXPECT_EQ(text_of(api_get(settings, "/account")), "err builder error");
  }
  testing::write_file(home.config(), "api_key = \"tab\there\"\n");
  // A tab is the one control character accepted in the header value.
  EXPECT_TRUE(api_get(settings, "/account"));
  ASSERT_EQ(service.received().size(), 1u);
  EXPECT_EQ(service.received()[0].header("Authorization"), "Bearer tab\there");
}

TEST_F(ServiceRequests, SignInAndUpdateCheckNeedNoKeyFile) {
  // Removing the whole product folder shows that these three calls neither read nor need the key
  // file.
  std::filesystem::remove_all(home.path() / ".vorna");
  EXPECT_EQ(text_of(create_device_code(settings)), R"(ok {"ok":true})");
  EXPECT_EQ(text_of(poll_device_code(settings, "a&b=c")), R"(ok {"ok":true})");
  EXPECT_EQ(text_of(check_for_updates(settings, "1.2.3-rc.1+build.7")), R"(ok {"ok":true})");
  auto got = service.received();
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].method + " " + got[0].target, "POST /api/auth/device");
  // Query values are percent-encoded: "&" becomes %26, "=" becomes %3D and "+" becomes %2B.
  EXPECT_EQ(got[1].method + " " + got[1].target, "GET /api/auth/device/poll?code=a%26b%3Dc");
  EXPECT_EQ(got[2].method + " " + got[2].target, "GET /api/desktop/latest?current=1.2.3-rc.1%2Bbuild.7");
  for (const Received& r : got) EXPECT_FALSE(r.header("Authorization")) << r.target;
  // Nothing is created on disk along the way.
  EXPECT_FALSE(std::filesystem::exists(home.path() / ".vorna"));
}

TEST_F(ServiceRequests, KeyIsReadForEveryRequest) {
  ASSERT_TRUE(api_get(settings, "/account"));
  // The second request carries the new key, which shows no key is cached between requests.
  ASSERT_TRUE(save_api_key("key-2"));
  ASSERT_TRUE(api_get(settings, "/account"));
  ASSERT_TRUE(save_api_key(""));
  // An empty saved key and a missing file give two different messages, and neither request reaches
  // the service.
  EXPECT_EQ(text_of(api_post(settings, "/websites", Json::object())), "err API key not found in config");
  std::filesystem::remove(home.config());
  EXPECT_EQ(text_of(api_get(settings, "/account")), "err No Vorna config found. Please set up your API key.");
  auto got = service.received();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].header("Authorization"), "Bearer key-1");
  EXPECT_EQ(got[1].header("Authorization"), "Bearer key-2");
}

// A small answer is handed on by the transfer loop itself, a large one by a
// worker; a reply that the loop runs may start the next request.
TEST_F(ServiceRequests, AReplyMayStartTheNextRequest) {
  // Larger than the small answer by far (200,004 bytes), so the two replies take the two different
  // paths that the comment above describes.
  const std::string large = "[\"" + std::string(200000, 'x') + "\"]";
  service.answer([&](const Received& r) { return Answer{200, r.target.ends_with("/large") ? large : "[1]"}; });
  auto answers = wait_for(
      [&](Reply done) {
        // The second request is started from inside the first one's reply; `done` is moved along
        // so the outer wait ends only when both are in.
        service::api_get(settings, "/small", [&, done = std::move(done)](AnswerResult small) mutable {
          service::api_get(settings, "/large", [small = std::move(small), done = std::move(done)](AnswerResult big) {
            // If either request failed, that error is passed on instead of an array.
            if (!small || !big) return done(fail(small ? big.error() : small.error()));
            done(Json::array({json_text_of(*small), json_text_of(*big).size()}));
          });
        });
      },
      std::chrono::seconds(60));
  ASSERT_TRUE(answers);
  EXPECT_EQ(text_of(*answers), "ok [\"[1]\"," + std::to_string(large.size()) + "]");
}

// Credentials follow a redirect only when scheme, host and port all stay the same.
TEST_F(ServiceRequests, RedirectsKeepCredentialsOnlyWithinTheOrigin) {
  LocalService other_port;               // same host, another port
  LocalService other_host("127.0.0.2");  // another host
  auto redirect_to = [&](std::string location, int status = 302) {
    service.answer([location, status](const Received& r) {
      // Only the first request gets the redirect; the target answers with the service's default
      // Answer.
      if (r.target.starts_with("/api/v1/start")) return Answer{status, "", "text/plain", {{"Location", location}}};
      return Answer{};
    });
  };
  struct Case {
    std::string location;
    LocalService* lands_on;
    bool keeps_authorization;
  };
  // "localhost" at the same port counts as another origin, even though it reaches the same server.
  const Case cases[] = {
      {"/api/v1/same", &service, true},
      {"relative", &service, true},
      {service.origin() + "/api/v1/same-absolute", &service, true},
      {"https://localhost:" + std::to_string(service.port()) + "/moved", &service, false},
      {other_port.origin() + "/moved", &other_port, false},
      {other_host.origin() + "/moved", &other_host, false},
  };
  for (const Case& c : cases) {
    redirect_to(c.location);
    std::size_t before = c.lands_on->received().size();
    ASSERT_EQ(text_of(api_get(settings, "/start")), R"(ok {"ok":true})") << c.location;
    auto got = c.lands_on->received();
    // When the redirect lands back on `service`, it sees both the original request and the
    // followed one.
    ASSERT_EQ(got.size(), before + (c.lands_on == &service ? 2 : 1)) << c.location;
    EXPECT_EQ(got.back().header("Authorization").has_value(), c.keeps_authorization) << c.location;
  }

  // 303 turns a POST into a GET without body; 307 and 308 repeat method and body.
  for (int status : {301, 302, 303, 307, 308}) {
    // Here 301 and 302 also turn the POST into a bodiless GET, as 303 does; only 307 and 308
    // repeat it.
    redirect_to(other_host.origin() + "/target", status);
    ASSERT_TRUE(api_post(settings, "/start", Json{{"a", 1}}));
    Received last = other_host.received().back();
    bool repeats = status == 307 || status == 308;
    EXPECT_EQ(last.method, repeats ? "POST" : "GET") << status;
    EXPECT_EQ(last.body, repeats ? R"({"a":1})" : "") << status;
    // Content-Type goes along only when the body does, and Authorization is never sent, since
    // every target is another host.
    EXPECT_EQ(last.header("Content-Type").has_value(), repeats) << status;
    EXPECT_FALSE(last.header("Authorization")) << status;
  }
}

TEST_F(ServiceRequests, TenRedirectsAreFollowedNotEleven) {
  // /api/v1/hop/N redirects to hop N-1; hop 0 answers.
  service.answer([](const Received& r) {
    // The hop number is the last path segment, read as a decimal integer.
    int n = std::stoi(r.target.substr(r.target.rfind('/') + 1));
    if (n == 0) return Answer{200, R"({"arrived":true})"};
    return Answer{307, "moved", "text/plain", {{"Location", "/api/v1/hop/" + std::to_string(n - 1)}}};
  });
  EXPECT_EQ(text_of(api_get(settings, "/hop/10")), R"(ok {"arrived":true})");
  // From hop/11 the client follows ten redirects, down to hop/1, then refuses the eleventh; the
  // error names hop/1, the URL whose redirect was not followed.
  EXPECT_EQ(text_of(api_get(settings, "/hop/11")),
            "err error following redirect for url (" + service.origin() + "/api/v1/hop/1)");
  // Eleven requests each: hop/10 to hop/0 for the first call, hop/11 to hop/1 for the second.
  EXPECT_EQ(service.received().size(), 11u + 11u);
}

// A redirect away from TLS is not followed, whatever the status: a 307 would
// send the POST body readable to anyone on the way.
TEST_F(ServiceRequests, RedirectsLeadOnlyToHttps) {
  // A plain-TCP listener on loopback that is never accepted from; it exists only to show that no
  // connection attempt arrives.
  testing::LoopbackSocket plain = testing::listen_on_loopback(8);
  ASSERT_GE(plain.fd, 0);
  const std::string plain_origin = "http://127.0.0.1:" + std::to_string(plain.port);
  for (std::string location :
       {plain_origin + "/api/v1/moved", std::string("ftp://127.0.0.1/x"), std::string("data:,{}")}) {
    service.answer([location](const Received& r) {
      if (r.target.starts_with("/api/v1/start")) return Answer{307, "", "text/plain", {{"Location", location}}};
      return Answer{};
    });
    // All three fail with the URL of the request that answered with the redirect.
    EXPECT_EQ(text_of(api_post(settings, "/start", Json{{"secret", "s"}})),
              "err error following redirect for url (" + service.origin() + "/api/v1/start)")
        << location;
  }
  // Nothing reached the plain listener, not even a connection.
  pollfd p{plain.fd, POLLIN, 0};
  // No event within 200 ms means no connection ever reached the listener's queue.
  EXPECT_EQ(::poll(&p, 1, 200), 0);
  ::close(plain.fd);
  // Only the three /start POSTs reached the service.
  EXPECT_EQ(service.received().size(), 3u);
}

TEST(DefaultSettings, AreTheBuildSettings) {
  // Both values come from the build's test definitions.
  EXPECT_EQ(default_settings().origin, VORNA_TEST_SERVICE_ORIGIN);
  EXPECT_EQ(default_settings().ca_pem, testing::read_file(VORNA_TEST_CA_BUNDLE));
  EXPECT_NE(default_settings().ca_pem.find("-----BEGIN CERTIFICATE-----"), std::string::npos);
}

TEST(ProxyChoice, FromTheEnvironment) {
  struct Case {
    std::map<std::string, std::string> env;
    ProxyChoice expected;
  };
  // Order of precedence: HTTPS_PROXY, then https_proxy, then ALL_PROXY, then all_proxy, with empty
  // values skipped; HTTP_PROXY is ignored; NO_PROXY wins over no_proxy and is passed on verbatim.
  const Case cases[] = {
      {{}, {"", ""}},
      {{{"HTTPS_PROXY", "http://a:1"}, {"https_proxy", "http://b:1"}, {"ALL_PROXY", "http://c:1"}}, {"http://a:1", ""}},
      {{{"https_proxy", "http://b:1"}, {"ALL_PROXY", "http://c:1"}}, {"http://b:1", ""}},
      {{{"HTTPS_PROXY", ""}, {"ALL_PROXY", "http://c:1"}, {"all_proxy", "http://d:1"}}, {"http://c:1", ""}},
      {{{"all_proxy", "socks5://d:1"}}, {"socks5://d:1", ""}},
      {{{"HTTP_PROXY", "http://e:1"}, {"http_proxy", "http://e:1"}}, {"", ""}},  // only for plain http
      {{{"NO_PROXY", "a.example,10.0.0.0/8"}, {"no_proxy", "b.example"}}, {"", "a.example,10.0.0.0/8"}},
      {{{"no_proxy", "*"}}, {"", "*"}},
  };
  for (const Case& c : cases) {
    // Lookups are answered from the case's map instead of the process environment.
    auto env = [&](const char* name) -> std::optional<std::string> {
      auto it = c.env.find(name);
      return it == c.env.end() ? std::nullopt : std::optional(it->second);
    };
    EXPECT_EQ(proxy_from_environment(env), c.expected) << ::testing::PrintToString(c.env);
  }
}

TEST_F(ServiceRequests, TunnelThroughTheProxyFromTheEnvironment) {
  testing::ConnectProxy proxy;
  {
    // ScopedEnv puts the variable back on scope exit, so the proxy applies only inside these
    // braces.
    ScopedEnv https_proxy("https_proxy", proxy.url());
    EXPECT_EQ(text_of(api_get(settings, "/account")), R"(ok {"ok":true})");
    ScopedEnv no_proxy("NO_PROXY", "127.0.0.1");
    EXPECT_EQ(text_of(api_get(settings, "/account")), R"(ok {"ok":true})");
  }
  // Exactly one CONNECT was seen, from the first request, yet both requests reached the service.
  EXPECT_THAT(proxy.targets(), ElementsAre("CONNECT 127.0.0.1:" + std::to_string(service.port())));
  EXPECT_EQ(service.received().size(), 2u);
}

}  // namespace
}  // namespace vorna::service

namespace vorna::service {
namespace {

using testing::ScriptedServer;
using Connection = testing::ScriptedServer::Connection;

// Builds a 200 head whose Content-Length matches `body`; `extra` must be complete header lines
// with their CRLFs, and the caller writes the body after the head.
std::string head_for(std::string_view body, std::string_view extra = "") {
  return "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
         "\r\n" + std::string(extra) + "\r\n";
}

// Fixture for the tests that script raw server bytes; each test makes its own servers.
class ServiceEdges : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(save_api_key("key-1")); }
  TempHome home;
};

// The silence limit is ten times the trickle's pauses, so that a busy machine
// that is slow to run the server's thread does not look like a silent one.
TEST_F(ServiceEdges, ASilentConnectionFailsAMovingOneIsNeverCut) {
  // Passed as the third Settings field; this is the longest time a connection may stay silent.
  const std::chrono::milliseconds limit(3000);
  const std::string slow_body = R"({"slow":true})";
  struct Case {
    std::string what;
    bool tls;
    ScriptedServer::Script script;
    std::string expected;  // "sending", "decoding" or the answer
  };
  const Case cases[] = {
      {"no TLS handshake", false, nullptr, "sending"},
      {"no answer head", true,
       [](Connection& c) {
         // A script that reads the request and then holds the connection open without replying.
         c.read_head();
         c.hold();
       },
       "sending"},
      {"half a head", true,
       [](Connection& c) {
         c.read_head();
         c.write("HTTP/1.1 200 OK\r\nContent-Length: 20\r\n");
         c.hold();
       },
       "sending"},
      {"half a body", true,
       [](Connection& c) {
         c.read_head();
         // The head is complete and only part of the body follows, so this failure is reported as
         // decoding, not sending.
         c.write(head_for("{\"a\":1234567890}") + "{\"a\":12");
         c.hold();
       },
       "decoding"},
      // One byte every 300 ms: slower than the limit in total (3.9 s), never silent for it.
      {"a trickle", true,
       [&](Connection& c) {
         c.read_head();
         // The first 300 ms pause comes before the head, so even the head arrives late.
         std::this_thread::sleep_for(std::chrono::milliseconds(300));
         c.write(head_for(slow_body));
         // pause returns false once the connection is gone, and the script then stops writing.
         for (char byte : slow_body)
           if (!c.pause(std::chrono::milliseconds(300)) || !c.write(std::string(1, byte))) return;
       },
       "ok " + slow_body},
      // The status line one byte every 400 ms (6.8 s): libcurl hands nothing over
      // until the line ends, yet every byte moves on the connection.
      {"a trickled status line", true,
       [&](Connection& c) {
         c.read_head();
         for (char byte : std::string("HTTP/1.1 200 OK\r\n"))
           if (!c.pause(std::chrono::milliseconds(400)) || !c.write(std::string(1, byte))) return;
         // substr(17) drops the status line, which is exactly 17 bytes ("HTTP/1.1 200 OK\r\n") and
         // has already been trickled out.
         c.write(head_for(slow_body).substr(17) + slow_body);
       },
       "ok " + slow_body},
  };
  // All at once, each against a server of its own.
  std::vector<std::unique_ptr<ScriptedServer>> servers;
  // Every request is started before any is awaited, so the slow cases overlap and the test takes
  // about as long as its slowest case.
  std::vector<std::shared_ptr<std::promise<AnswerResult>>> answers;
  for (const Case& c : cases) {
    servers.push_back(std::make_unique<ScriptedServer>(c.script, c.tls));
    answers.push_back(std::make_shared<std::promise<AnswerResult>>());
    Settings settings{servers.back()->origin(), testing::TestPki::instance().ca_pem, limit};
    service::api_get(settings, "/account",
                     [answer = answers.back()](AnswerResult r) { answer->set_value(std::move(r)); });
  }
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    auto result = answers[i]->get_future();
    ASSERT_EQ(result.wait_for(std::chrono::seconds(60)), std::future_status::ready) << c.what << ": no answer";
    // Expands the shorthand into the exact error text, using this case's own server origin.
    std::string expected = c.expected == "sending"
                               ? "err error sending request for url (" + servers[i]->origin() + "/api/v1/account)"
                           : c.expected == "decoding" ? "err error decoding response body"
                                                      : c.expected;
    EXPECT_EQ(text_of(result.get()), expected) << c.what;
  }
}

TEST_F(ServiceEdges, EveryRequestOnAConnectionOfItsOwn) {
  // The script answers every request head until the client closes, so a client that reused
  // connections would show fewer than three.
  ScriptedServer server([](Connection& c) {
    // Keeps the connection open after answering, as a server that allows reuse.
    while (!c.read_head().empty()) c.write(head_for("[]") + "[]");
  });
  Settings settings{server.origin(), testing::TestPki::instance().ca_pem};
  for (int i = 0; i < 3; ++i) EXPECT_EQ(text_of(api_get(settings, "/account")), "ok []");
  // One connection per request: nothing is kept alive between requests.
  EXPECT_EQ(server.connections(), 3);
}

TEST_F(ServiceEdges, AnAnswerPastTheCapFails) {
  // Both servers send 1 MiB pieces without end; the request must fail at the answer cap instead of
  // reading on.
  const std::string megabyte(1 << 20, ' ');
  struct Case {
    std::string what;
    ScriptedServer::Script script;
  };
  const Case cases[] = {
      {"endless chunked answer",
       [&](Connection& c) {
         c.read_head();
         c.write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n");
         char size[32];
         // The chunk size is written in hex, so 1 MiB becomes "100000".
         std::snprintf(size, sizeof size, "%zx\r\n", megabyte.size());
         while (c.write(size + megabyte + "\r\n")) {
         }
       }},
      {"1 GiB announced",
       [&](Connection& c) {
         c.read_head();
         c.write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 1073741824\r\n\r\n");
         // The stated length is 1 GiB, and this loop keeps writing until the client drops the
         // connection.
         while (c.write(megabyte)) {
         }
       }},
  };
  for (const Case& c : cases) {
    ScriptedServer server(c.script);
    Settings settings{server.origin(), testing::TestPki::instance().ca_pem};
    auto result = wait_for([&](Reply d) { service::api_get(settings, "/big", std::move(d)); });
    ASSERT_TRUE(result) << c.what;
    EXPECT_EQ(text_of(*result), "err error decoding response body") << c.what;
  }
}

TEST_F(ServiceEdges, LargeRequestHeadsGoOutOrFailAtOnce) {
  ScriptedServer server([](Connection& c) {
    std::string head = c.read_head();
    // The server reports the head's size and its request line, so the test can see what actually
    // went out.
    std::string body = Json{{"head", head.size()}, {"line", head.substr(0, head.find("\r\n"))}}.dump();
    c.write(head_for(body) + body);
  });
  Settings settings{server.origin(), testing::TestPki::instance().ca_pem};
  std::string accented;
  // 22,000 two-byte characters, which become 132,000 characters once percent-encoded.
  for (int i = 0; i < 22000; ++i) accented += "\xC3\xA9";  // "é", six characters once encoded
  std::string encoded;
  for (int i = 0; i < 22000; ++i) encoded += "%C3%A9";
  // A key file holds at most 64 KiB, so the long heads come from long paths.
  const std::string long_path = "/" + std::string(140000, 'p');
  // A head this long is refused before any connection is made, and the error names the full URL.
  const std::string too_long_path = "/" + std::string(600000, 'p');
  struct Case {
    std::string what, path;  // path: the address's path after the origin
    std::function<void(Reply)> start;
    bool sent;  // false: fails unsent
  };
  const Case cases[] = {
      {"140,000-character path", "/api/v1" + long_path,
       [&](Reply d) { service::api_get(settings, long_path, std::move(d)); }, true},
      {"140,000-character path, POST", "/api/v1" + long_path,
       [&](Reply d) {
         service::api_post(settings, long_path, Json{{"a", 1}}, std::move(d));
       },
       true},
      {"22,000-character website id", "/api/v1/websites/" + encoded + "/opportunities",
       [&](Reply d) { service::get_opportunities(settings, std::move(d), accented); }, true},
      {"600,000-character path, GET", "/api/v1" + too_long_path,
       [&](Reply d) { service::api_get(settings, too_long_path, std::move(d)); }, false},
  };
  ASSERT_TRUE(save_api_key("key-1"));
  for (const Case& c : cases) {
    int before = server.connections();
    auto result = wait_for(c.start, std::chrono::seconds(60));
    ASSERT_TRUE(result) << c.what << ": no answer";
    if (!c.sent) {
      EXPECT_EQ(text_of(*result), "err error sending request for url (" + server.origin() + c.path + ")") << c.what;
      // An unchanged connection count shows that the request never left the client.
      EXPECT_EQ(server.connections(), before) << c.what;
    } else {
      ASSERT_TRUE(*result) << c.what << ": " << result->error();
      const Json seen = json_value_of(**result);
      const std::string method = c.what.ends_with("POST") ? "POST " : "GET ";
      // The request line carries the path exactly as encoded, with the method taken from the case
      // name.
      EXPECT_EQ(seen["line"], method + c.path + " HTTP/1.1") << c.what;
      EXPECT_GT(seen["head"].get<std::size_t>(), c.path.size()) << c.what;
    }
  }
}

// Peak memory since the last reset_peak() and memory now, in bytes (Linux).
std::size_t status_bytes(std::string_view field) {
  // Lines read like "VmRSS:   1234 kB"; stoull skips the blanks and stops at " kB", and the kB
  // figure is multiplied up to bytes. A missing field gives 0.
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.starts_with(field)) return std::stoull(line.substr(field.size() + 1)) * 1024;
  return 0;
}
// Writing "5" to clear_refs resets the process's VmHWM peak to the current resident size.
void reset_peak() { std::ofstream("/proc/self/clear_refs") << "5"; }

// Answers of each shape up to and past the cap: the largest accepted one costs
// a few times its size, a too deep one fails at once, a larger one is refused.
TEST_F(ServiceEdges, AnswersCostNearTheirSize) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  // The check is skipped under ASan and TSan builds.
  GTEST_SKIP() << "a sanitizer's shadow memory makes the figures meaningless";
#endif
  // Each accepted case is just under the cap; the large cases are about four times the cap.
  const std::size_t cap = max_answer_bytes;
  // "[0,0,...,0]" of `size` bytes (odd), built by doubling.
  auto zeros_of = [](std::size_t size) {
    // Built by doubling "0,"; with an odd `size`, size − 3 leaves a trailing comma, and "0]"
    // closes the array. For example, 7 gives "[0,0,0]".
    std::string items = "0,";
    while (items.size() < size) items += items;
    items.resize(size - 3);
    return "[" + items + "0]";
  };
  const std::string zeros = zeros_of(cap - 1);
  const std::string large_zeros = zeros_of((std::size_t{63} << 20) - 1);
  // Members in descending order, so that they must be put in order.
  std::string wide = "{";
  wide.reserve(cap);
  char member[32];
  // Each member has the fixed form "k" plus seven digits, about 13 bytes, and keys count downward;
  // the loop stops before passing the cap, and the last comma becomes the closing brace.
  for (int i = 9'999'999; wide.size() + 16 <= cap; --i) {
    int length = std::snprintf(member, sizeof member, "\"k%d\":0,", i);
    wide.append(member, static_cast<std::size_t>(length));
  }
  wide.back() = '}';
  // One byte short of the cap, and all of it opening brackets: far beyond the nesting limit, so
  // parsing fails at once.
  const std::string openings(cap - 1, '[');
  struct Case {
    std::string what;
    const std::string* body;
    bool chunked;
    std::optional<std::size_t> answer_size;  // accepted: the size of the text handed on
  };
  const Case cases[] = {
      {"16 MiB [0,0,...]", &zeros, false, zeros.size()},
      {"16 MiB object, members out of order", &wide, false, wide.size()},
      {"16 MiB of [", &openings, false, std::nullopt},
      {"63 MiB [0,0,...] announced", &large_zeros, false, std::nullopt},
      {"63 MiB [0,0,...] chunked", &large_zeros, true, std::nullopt},
  };
  for (const Case& c : cases) {
    ScriptedServer server([&](Connection& conn) {
      conn.read_head();
      if (!c.chunked) {
        // The body is written only if the head went out.
        if (conn.write(head_for(*c.body))) conn.write(*c.body);
        return;
      }
      conn.write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n");
      // Sent in 1 MiB chunks and closed by a zero-size chunk, so only the running total can trip
      // the cap.
      for (std::size_t at = 0; at < c.body->size(); at += 1 << 20) {
        std::string_view piece = std::string_view(*c.body).substr(at, 1 << 20);
        char size[32];
        std::snprintf(size, sizeof size, "%zx\r\n", piece.size());
        if (!conn.write(size + std::string(piece) + "\r\n")) return;
      }
      conn.write("0\r\n\r\n");
    });
    Settings settings{server.origin(), testing::TestPki::instance().ca_pem};
    // The peak is reset before each case so that the rise measures this request alone.
    reset_peak();
    const auto start = std::chrono::steady_clock::now();
    const std::size_t before = status_bytes("VmRSS:");
    auto result =
        wait_for([&](Reply d) { service::api_get(settings, "/big", std::move(d)); }, std::chrono::seconds(60));
    // The rise is the peak during the request minus the resident size just before it.
    const std::size_t rise = status_bytes("VmHWM:") - before;
    ASSERT_TRUE(result) << c.what;
    if (c.answer_size) {
      ASSERT_TRUE(*result) << c.what << ": " << result->error();
      // An accepted answer is handed on as text whose length equals the body's, since neither body
      // has blanks to drop.
      ASSERT_TRUE((*result)->text_if());
      EXPECT_EQ((*result)->text_if()->text.size(), *c.answer_size) << c.what;
    } else {
      EXPECT_EQ(text_of(*result), "err error decoding response body") << c.what;
    }
    // The bound holds for refused answers too: a too large one must not be buffered before it is
    // refused.
    EXPECT_LE(rise, 6 * cap) << c.what << ": peak rise " << (rise >> 20) << " MiB";
    std::cout << c.what << ": peak rise " << (rise >> 20) << " MiB, "
              << std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count()
              << " ms\n";
  }
}

// Requests beyond the running limit wait for a free place, holding no socket,
// and their silence counts only from their start.
TEST_F(ServiceEdges, AtMost64RequestsRunAtOnce) {
  // Every connection is held open until this flag is set, so running requests cannot finish and
  // free their places.
  std::atomic<bool> release{false};
  ScriptedServer server([&](Connection& c) {
    c.read_head();
    // Re-checks the flag every 20 ms and stops early if the client closes.
    while (!release && c.pause(std::chrono::milliseconds(20))) {
    }
    c.write(head_for("[]") + "[]");
  });
  Settings settings{server.origin(), testing::TestPki::instance().ca_pem};
  std::vector<std::future<AnswerResult>> answers;
  for (int i = 0; i < 80; ++i) {
    auto answer = std::make_shared<std::promise<AnswerResult>>();
    answers.push_back(answer->get_future());
    // Eighty requests are started at once, sixteen more than may run together.
    service::api_get(settings, "/held", [answer](AnswerResult r) { answer->set_value(std::move(r)); });
  }
  // Waits for the 64 (the bound only catches a hang), then gives a 65th the
  // time to show up: a fault shows as more connections, never as fewer.
  for (int i = 0; i < 9000 && server.heads() < 64; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  // Half a second for a 65th connection to show up if the limit does not hold.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  // Exactly 64 are open, so the other sixteen are waiting without a socket.
  EXPECT_EQ(server.connections(), 64);
  release = true;
  for (auto& answer : answers) {
    ASSERT_EQ(answer.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    EXPECT_EQ(text_of(answer.get()), "ok []");
  }
  // After release, all eighty have connected, each on a connection of its own.
  EXPECT_EQ(server.connections(), 80);
}

}  // namespace
}  // namespace vorna::service
