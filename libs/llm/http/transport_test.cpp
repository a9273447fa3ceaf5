// The transport rules against real peers: TLS verification, versions and ALPN, redirects, the
// proxy and its bypass for this computer, and secrets in transport errors.
#include "llm/http/client.h"

#include <gtest/gtest.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <netinet/in.h>

#include <array>
#include <cstdlib>
#include <cstring>

#include "llm/http/internal/curl_lists.h"
#include "llm/http/internal/transfer.h"
#include "llm/testing/test_dialect.h"
#include "llm/testing/test_server.h"
#include "llm/testing/test_stream.h"
#include "llm/testing/test_tls.h"
#include "llm/url/url.h"

namespace pelm::llm {
namespace {

using namespace std::chrono_literals;
using testing::Reply;
using testing::sse;
using testing::TestDialect;
using testing::TestServer;
using testing::TlsIdentity;

Reply ok_reply() { return Reply{.body = {{sse("text", "Hello") + sse("done", "{}")}}}; }

ClientConfig trusting(const TlsIdentity* id) {
  ClientConfig c;
  c.retry.max_retries = 0;
  c.response_timeout = 5s;
  if (id) c.extra_ca_file = id->cert_file();
  return c;
}

testing::Outcome run(const ClientConfig& config, const std::string& url, std::optional<std::string> key = {}) {
  auto client = Client::create(config);
  EXPECT_TRUE(client);
  ChatStream s = spawn_stream(*client, TestDialect{.endpoint = *parse_url(url), .api_key = std::move(key)});
  return testing::drain(s);
}

TEST(Tls, AnUntrustedCertificateFailsBeforeAnyRequest) {
  const TlsIdentity server_id = TlsIdentity::self_signed();
  const TlsIdentity other = TlsIdentity::self_signed();
  TestServer server({.tls = &server_id});
  server.script({ok_reply()});
  for (const TlsIdentity* trusted : {static_cast<const TlsIdentity*>(nullptr), &other}) {
    testing::Outcome o = run(trusting(trusted), server.url("/"));
    ASSERT_TRUE(o.error);
    EXPECT_EQ(o.error->kind, ErrorKind::Network) << debug_text(*o.error);
  }
  EXPECT_EQ(server.handshakes(), 0u);
  EXPECT_TRUE(server.requests().empty());
}

TEST(Tls, AServerOfferingOnlyTls11IsRefused) {
  const TlsIdentity id = TlsIdentity::self_signed();
  TestServer server({.tls = &id, .min_tls = TLS1_1_VERSION, .max_tls = TLS1_1_VERSION});
  server.script({ok_reply()});
  testing::Outcome o = run(trusting(&id), server.url("/"));
  ASSERT_TRUE(o.error);
  EXPECT_EQ(o.error->kind, ErrorKind::Network);
  EXPECT_EQ(server.handshakes(), 0u);
  EXPECT_TRUE(server.requests().empty());
}

TEST(Tls, OffersH2ThenHttp11AndStreams) {
  const TlsIdentity id = TlsIdentity::self_signed();
  TestServer server({.tls = &id});
  server.script({ok_reply()});
  testing::Outcome o = run(trusting(&id), server.url("/v1/chat"));
  EXPECT_TRUE(o.finished);
  EXPECT_EQ(o.text, "Hello");
  EXPECT_EQ(server.alpn_offered(), (std::vector<std::string>{"h2", "http/1.1"}));
}

TEST(Transport, RedirectsAreNotFollowed) {
  TestServer target;
  target.script({ok_reply()});
  TestServer server;
  server.script({Reply{.status = 301, .headers = {{"location", target.url("/v1/chat")}}, .body = {{"moved"}}}});
  testing::Outcome o = run(trusting(nullptr), server.url("/v1/chat"));
  ASSERT_TRUE(o.error);
  EXPECT_EQ(o.error->status, 301);
  EXPECT_EQ(target.connections(), 0u);
}

// Sets proxy variables for the life of the object.
class ProxyEnvironment {
 public:
  ProxyEnvironment(const std::string& proxy) {
    ::setenv("http_proxy", proxy.c_str(), 1);
    ::setenv("no_proxy", "", 1);
  }
  ~ProxyEnvironment() {
    ::unsetenv("http_proxy");
    ::unsetenv("no_proxy");
  }
};

TEST(Proxy, PlainRequestsGoThroughTheProxyUnresolved) {
  TestServer proxy;
  proxy.script({ok_reply()});
  ProxyEnvironment env(proxy.url(""));
  testing::Outcome o = run(trusting(nullptr), "http://model.invalid/v1/chat");
  EXPECT_TRUE(o.finished) << (o.error ? debug_text(*o.error) : "");
  ASSERT_EQ(proxy.requests().size(), 1u);
  EXPECT_EQ(proxy.requests()[0].target, "http://model.invalid/v1/chat");
}

TEST(Proxy, LoopbackRequestsBypassIt) {
  TestServer proxy;
  proxy.script({ok_reply()});
  TestServer server;
  server.script({ok_reply(), ok_reply()});
  ProxyEnvironment env(proxy.url(""));
  EXPECT_TRUE(run(trusting(nullptr), server.url("/v1/chat"), "sk-test-0123456789abcdef").finished);
  // "localhost" in any case and with a trailing dot goes to the loopback addresses only.
  const std::string local = "http://LocalHost.:" + std::to_string(server.port()) + "/v1/chat";
  EXPECT_TRUE(run(trusting(nullptr), local, "sk-test-0123456789abcdef").finished);
  EXPECT_EQ(proxy.connections(), 0u);
  EXPECT_EQ(server.requests().size(), 2u);
}

TEST(Transport, LoopbackAddressesAndNames) {
  const auto v4 = [](uint32_t a) {
    sockaddr_in s{};
    s.sin_family = AF_INET;
    s.sin_addr.s_addr = htonl(a);
    return s;
  };
  const auto v6 = [](std::array<uint8_t, 16> b) {
    sockaddr_in6 s{};
    s.sin6_family = AF_INET6;
    std::memcpy(s.sin6_addr.s6_addr, b.data(), 16);
    return s;
  };
  const auto is = [](const auto& s) { return internal::is_loopback_address(reinterpret_cast<const sockaddr*>(&s)); };
  EXPECT_TRUE(is(v4(0x7f000001)));
  EXPECT_TRUE(is(v4(0x7f090909)));
  EXPECT_FALSE(is(v4(0x0a000001)));
  EXPECT_FALSE(is(v4(0)));
  EXPECT_TRUE(is(v6({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1})));
  EXPECT_TRUE(is(v6({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, 127, 0, 0, 1})));
  EXPECT_FALSE(is(v6({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, 10, 0, 0, 1})));
  EXPECT_FALSE(is(v6({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2})));
  for (const char* name : {"localhost", "LOCALHOST", "localhost.", "LocalHost.."})
    EXPECT_TRUE(internal::is_localhost_name(name)) << name;
  for (const char* name : {"a.localhost", "localhost.com", "", "localhos"})
    EXPECT_FALSE(internal::is_localhost_name(name)) << name;
}

TEST(Secrets, TheKeyStaysOutOfTransportErrors) {
  const std::string key = "sk-test-0123456789abcdefghij";
  const std::string query_secret = "qv-9876543210zyxw";
  // Nothing listens on port 1 of this computer.
  testing::Outcome o = run(trusting(nullptr), "http://127.0.0.1:1/v1/chat?api_key=" + query_secret, key);
  ASSERT_TRUE(o.error);
  EXPECT_EQ(o.error->kind, ErrorKind::Network);
  ASSERT_TRUE(o.error->detail);
  for (const std::string& text : {*o.error->detail, debug_text(*o.error), o.error->user_message()}) {
    EXPECT_EQ(text.find(key), std::string::npos) << text;
    EXPECT_EQ(text.find(query_secret), std::string::npos) << text;
  }
}

TEST(Secrets, HeaderListsAreWipedBeforeTheyAreFreed) {
  internal::CurlList list;
  ASSERT_TRUE(list.append("authorization: Bearer sk-test-0123456789abcdef"));
  ASSERT_TRUE(list.append("x-api-key: sk-test-0123456789abcdef"));
  internal::wipe(list.get());
  for (curl_slist* s = list.get(); s; s = s->next)
    for (const char* p = s->data; p < s->data + 20; ++p) ASSERT_EQ(*p, 0);
}

}  // namespace
}  // namespace pelm::llm
