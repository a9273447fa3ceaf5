// The one HTTP client of the hosted model back-ends. A `Client` is a cheap handle to shared
// state that owns the thread "llm-http", which drives every streamed request of the process;
// each request is a task on that thread (request_loop.h), read through a `ChatStream`.
//
//   auto client = default_client();                     // or Client::create(config)
//   if (!client) return ChatStream::failed(client.error());
//   ChatStream s = spawn_stream(*client, MyDialect{...});
//
// Transport rules for every request: http and https only; redirects are never followed (a 3xx
// reply is an error reply); idle pooled connections close after 60 s; the user agent is
// "VyxDesign/0.1.0"; TLS 1.2 or 1.3, peer and host verified against the system trust store
// (never switched off), ALPN "h2" then "http/1.1". Requests to this computer go through the
// `direct` client, which ignores the proxy environment variables; "localhost" is resolved to
// 127.0.0.1 and ::1 only, and a loopback request refuses to connect to any other address.
// There is no verbose transport logging.
//
// The thread lives while any `Client` copy or running request holds the shared state; a request
// still running when the last `Client` goes keeps it alive until the request ends.
#pragma once

#include <chrono>
#include <expected>
#include <memory>
#include <string>
#include <vector>

#include "llm/http/chat_stream.h"
#include "llm/http/client_config.h"
#include "llm/http/dialect.h"

namespace pelm::llm {

inline constexpr std::string_view USER_AGENT = "VyxDesign/0.1.0";
inline constexpr std::chrono::seconds POOL_IDLE_TIMEOUT{60};

// The TLS settings of both HTTP clients: versions 1.2 to 1.3, the system trust store, no
// client certificate, ALPN "h2" then "http/1.1".
struct TlsConfig {
  std::string trust_store;    // the system's CA bundle
  std::string extra_ca_file;  // tests only (ClientConfig::extra_ca_file)
  std::vector<std::string> alpn{"h2", "http/1.1"};
  bool operator==(const TlsConfig&) const = default;
};

// Fails with `Config` "TLS: …" when the system trust store cannot be read.
std::expected<TlsConfig, LlmError> tls_config();

// The settings one HTTP client applies to each of its transfers.
struct HttpClient {
  bool use_proxy = true;  // false: the `direct` client
  std::chrono::nanoseconds connect_timeout{0};
  TlsConfig tls;
};

namespace internal {
struct ClientInner;
}

class Client {
 public:
  // Starts "llm-http" and builds the proxied and the direct HTTP client. Errors are `Config`
  // with no provider: "runtime: …", "runtime thread: …", "TLS: …" or "HTTP client: …".
  static std::expected<Client, LlmError> create(const ClientConfig& config);

  const ClientConfig& config() const;
  const std::shared_ptr<internal::ClientInner>& inner() const { return inner_; }

 private:
  explicit Client(std::shared_ptr<internal::ClientInner> inner) : inner_(std::move(inner)) {}
  std::shared_ptr<internal::ClientInner> inner_;
};

// `Client::create` with the defaults of `ClientConfig`.
std::expected<Client, LlmError> default_client();

namespace internal {
ChatStream spawn(const Client& client, std::unique_ptr<DialectHandle> dialect);
}

// Starts one streamed request as a task on the client's thread.
template <Dialect D>
ChatStream spawn_stream(const Client& client, D dialect) {
  return internal::spawn(client, std::make_unique<internal::DialectModel<D>>(std::move(dialect)));
}

}  // namespace pelm::llm
