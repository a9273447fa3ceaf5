#include "llm/http/client.h"

#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <system_error>

#include <curl/curl.h>

#include "base/thread_name.h"
#include "llm/http/internal/client_inner.h"
#include "llm/http/internal/request_task.h"
#include "llm/http/internal/stream_control.h"

namespace pelm::llm {
namespace {

LlmError config_error(std::string_view detail) { return LlmError{.kind = ErrorKind::Config}.with_detail(detail); }

bool curl_ready() {
  static const bool ok = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  return ok;
}

// The trust store libcurl was built to use.
std::string system_trust_store() {
  std::string path;
  if (CURL* e = curl_easy_init()) {
    char* p = nullptr;
    if (curl_easy_getinfo(e, CURLINFO_CAINFO, &p) == CURLE_OK && p) path = p;
    curl_easy_cleanup(e);
  }
  return path;
}

// Both clients are the same settings, the second without proxies.
std::expected<internal::ClientInner*, LlmError> build(std::shared_ptr<internal::Runtime> runtime,
                                                      const ClientConfig& config, internal::RuntimeThread thread) {
  auto tls = tls_config();
  if (!tls) return std::unexpected(tls.error());  // `thread` goes, and stops the loop
  if (!config.extra_ca_file.empty()) {
    if (::access(config.extra_ca_file.c_str(), R_OK) != 0)
      return std::unexpected(config_error("HTTP client: cannot read the extra CA file: " +
                                          std::string(std::strerror(errno))));
    tls->extra_ca_file = config.extra_ca_file;
  }
  auto* inner = new internal::ClientInner{.thread = std::move(thread),
                                          .config = config,
                                          .http = HttpClient{.use_proxy = true, .connect_timeout = config.connect_timeout, .tls = *tls},
                                          .direct = HttpClient{.use_proxy = false, .connect_timeout = config.connect_timeout, .tls = *tls},
                                          .runtime = std::move(runtime)};
  return inner;
}

}  // namespace

std::expected<TlsConfig, LlmError> tls_config() {
  if (!curl_ready()) return std::unexpected(config_error("TLS: the transport library cannot start"));
  TlsConfig tls;
  tls.trust_store = system_trust_store();
  if (tls.trust_store.empty()) return std::unexpected(config_error("TLS: no system trust store is configured"));
  if (::access(tls.trust_store.c_str(), R_OK) != 0)
    return std::unexpected(config_error("TLS: cannot read the system trust store " + tls.trust_store + ": " +
                                        std::strerror(errno)));
  return tls;
}

std::expected<Client, LlmError> Client::create(const ClientConfig& config) {
  if (!curl_ready()) return std::unexpected(config_error("runtime: the transport library cannot start"));
  auto runtime = internal::Runtime::create();
  if (!runtime) return std::unexpected(config_error("runtime: " + runtime.error()));
  std::jthread thread;
  try {
    thread = std::jthread([rt = *runtime] {
      base::set_thread_name("llm-http");
      rt->run();
    });
  } catch (const std::system_error& e) {
    return std::unexpected(config_error(std::string("runtime thread: ") + e.what()));
  }
  // Named from here too, so that it carries its name as soon as `create` returns.
  pthread_setname_np(thread.native_handle(), "llm-http");
  auto inner = build(*runtime, config, internal::RuntimeThread(*runtime, std::move(thread)));
  if (!inner) return std::unexpected(inner.error());
  return Client(std::shared_ptr<internal::ClientInner>(*inner));
}

const ClientConfig& Client::config() const { return inner_->config; }

std::expected<Client, LlmError> default_client() { return Client::create(ClientConfig{}); }

namespace internal {

ChatStream spawn(const Client& client, std::unique_ptr<DialectHandle> dialect) {
  auto [tx, rx] = base::make_channel<StreamItem>({.capacity = REQUEST_STREAM_CAPACITY});
  const std::shared_ptr<Runtime>& rt = client.inner()->runtime;
  const uint64_t id = rt->next_task_id();
  auto task = std::make_unique<RequestTask>(id, client.inner(), std::move(dialect), std::move(tx), rt);
  rt->post(Command{.kind = Command::Kind::Spawn, .id = id, .task = std::move(task)});
  return StreamControl::make(std::move(rx), TaskHandle{rt, id});
}

}  // namespace internal
}  // namespace pelm::llm
