/*
 * Prepares a libcurl easy handle for one HTTP request and turns a failed transfer's code into an
 * HttpError. configure_transfer sets the transport and TLS options, then lets helpers add the
 * method and body, the headers and a fixed address for localhost; the first refused option makes
 * it return false. libcurl keeps only pointers to the body, both lists, the error buffer and the
 * extra CA path, so these must outlive the transfer.
 */
#include "llm/http/internal/transfer.h"

#include <netinet/in.h>
#include <sys/socket.h>

#include <cstring>

#include <openssl/ssl.h>
#include <openssl/x509.h>

#include "llm/internal/text.h"
#include "llm/url/url.h"

namespace pelm::llm::internal {
namespace {

// Adds the extra trusted certificates to the store libcurl filled from the system bundle.
CURLcode add_extra_ca(CURL*, void* ssl_ctx, void* file) {
  // The store belongs to the SSL_CTX, so it is not freed here. A result other than CURLE_OK makes
  // libcurl abandon the connection, so an unreadable file fails the request.
  X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(ssl_ctx));
  if (!store || X509_STORE_load_file(store, static_cast<const char*>(file)) != 1) return CURLE_SSL_CACERT_BADFILE;
  return CURLE_OK;
}

bool set_method_and_body(CURL* easy, const HttpRequest& r) {
  if (r.method == "GET") return curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L) == CURLE_OK;
  // The explicit size lets the body contain zero bytes, since libcurl would otherwise measure it
  // with strlen. A verb such as PUT keeps this POST body handling and replaces only the method
  // name.
  bool ok = curl_easy_setopt(easy, CURLOPT_POSTFIELDS, r.body.data()) == CURLE_OK &&
            curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(r.body.size())) == CURLE_OK;
  if (r.method != "POST") ok = ok && curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, r.method.c_str()) == CURLE_OK;
  return ok;
}

bool set_headers(const TransferSetup& s) {
  for (const RequestHeader& h : s.request.headers) {
    // libcurl takes "Name:" with nothing after it as an order to drop the header; "Name;" sends it
    // with an empty value.
    std::string line = h.name + (h.value.empty() ? ";" : ": ");
    line.append(h.value.view());
    const base::SecretText secret(line);
    base::wipe_bytes(line.data(), line.capacity());
    if (!s.headers.append(secret.view())) return false;
  }
  // No "Expect: 100-continue" round trip before the body.
  if (!s.headers.append("Expect:")) return false;
  return curl_easy_setopt(s.easy, CURLOPT_HTTPHEADER, s.headers.get()) == CURLE_OK;
}

// "localhost" goes to the loopback addresses only, never to the resolver.
bool pin_localhost(const TransferSetup& s) {
  const Url& url = s.request.url;
  if (!url.host || url.host->kind != Host::Kind::Domain || !is_localhost_name(url.host->name)) return true;
  const uint16_t port = url.port.value_or(default_port(url.scheme).value_or(80));
  std::string name = url.host->name;
  // The first entry spells the host as the URL does, the second drops trailing dots: "localhost."
  // on port 8080 gives localhost.:8080 and localhost:8080. Without a dot the same entry is added
  // twice.
  for (int i = 0; i < 2; ++i) {
    if (!s.resolve.append(name + ":" + std::to_string(port) + ":127.0.0.1,[::1]")) return false;
    while (name.ends_with('.')) name.pop_back();
  }
  return curl_easy_setopt(s.easy, CURLOPT_RESOLVE, s.resolve.get()) == CURLE_OK;
}

}  // namespace

bool is_localhost_name(std::string_view host) {
  while (host.ends_with('.')) host.remove_suffix(1);
  // Nine is the length of "localhost", so the index below stays inside the literal. "LocalHost.."
  // loses its dots and matches.
  if (host.size() != 9) return false;
  for (size_t i = 0; i < host.size(); ++i)
    if (ascii_lower(host[i]) != "localhost"[i]) return false;
  return true;
}

bool is_loopback_address(const sockaddr* a) {
  if (a->sa_family == AF_INET) {
    sockaddr_in v4;
    std::memcpy(&v4, a, sizeof v4);
    return (ntohl(v4.sin_addr.s_addr) >> 24) == 127;
  }
  if (a->sa_family == AF_INET6) {
    sockaddr_in6 v6;
    std::memcpy(&v6, a, sizeof v6);
    const uint8_t* b = v6.sin6_addr.s6_addr;
    static constexpr uint8_t LOOPBACK[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    static constexpr uint8_t MAPPED[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
    return std::memcmp(b, LOOPBACK, 16) == 0 || (std::memcmp(b, MAPPED, 12) == 0 && b[12] == 127);
  }
  return false;
}

bool configure_transfer(const TransferSetup& s) {
  CURL* e = s.easy;
  // Rounds up to at least 1, because libcurl reads 0 as its own default timeout: 300 microseconds
  // become 1 ms. The upper bound fits a 32-bit long.
  const auto ms = [](std::chrono::nanoseconds d) {
    return long(std::clamp<long long>(std::chrono::ceil<std::chrono::milliseconds>(d).count(), 1, 1L << 30));
  };
  const std::string url = to_string(s.request.url);
  bool ok = curl_easy_setopt(e, CURLOPT_URL, url.c_str()) == CURLE_OK;
  ok = ok && curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https") == CURLE_OK;
  // A redirect comes back as the reply itself, so headers that may hold the key are not sent on to
  // another address.
  ok = ok && curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L) == CURLE_OK;
  ok = ok && curl_easy_setopt(e, CURLOPT_USERAGENT, std::string(USER_AGENT).c_str()) == CURLE_OK;
  ok = ok && curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, ms(s.via.connect_timeout)) == CURLE_OK;
  ok = ok && curl_easy_setopt(e, CURLOPT_MAXAGE_CONN, long(POOL_IDLE_TIMEOUT.count())) == CURLE_OK;
  ok = ok && curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L) == CURLE_OK;
  ok = ok && curl_easy_setopt(e, CURLOPT_VERBOSE, 0L) == CURLE_OK;
  ok = ok && curl_easy_setopt(e, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_2TLS)) == CURLE_OK;
  ok = ok && curl_easy_setopt(e, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L) == CURLE_OK;
  ok = ok && curl_easy_setopt(e, CURLOPT_ERRORBUFFER, s.error_buffer) == CURLE_OK;
  ok = ok && curl_easy_setopt(e, CURLOPT_PRIVATE, s.self) == CURLE_OK;
  ok = ok && curl_easy_setopt(e, CURLOPT_HEADERDATA, s.self) == CURLE_OK;
  ok = ok && curl_easy_setopt(e, CURLOPT_WRITEDATA, s.self) == CURLE_OK;
  ok = ok && curl_easy_setopt(e, CURLOPT_OPENSOCKETDATA, s.self) == CURLE_OK;
  // TLS: 1.2 or 1.3, the peer and its name always verified.
  ok = ok && curl_easy_setopt(e, CURLOPT_SSLVERSION, long(CURL_SSLVERSION_TLSv1_2) | long(CURL_SSLVERSION_MAX_TLSv1_3)) == CURLE_OK;
  ok = ok && curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L) == CURLE_OK;
  ok = ok && curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L) == CURLE_OK;
  ok = ok && curl_easy_setopt(e, CURLOPT_CAINFO, s.via.tls.trust_store.c_str()) == CURLE_OK;
  if (!s.via.tls.extra_ca_file.empty()) {
    // With caching off, the callback adds its certificates to a store that other transfers do not
    // share.
    ok = ok && curl_easy_setopt(e, CURLOPT_CA_CACHE_TIMEOUT, 0L) == CURLE_OK;
    ok = ok && curl_easy_setopt(e, CURLOPT_SSL_CTX_FUNCTION, &add_extra_ca) == CURLE_OK;
    ok = ok && curl_easy_setopt(e, CURLOPT_SSL_CTX_DATA, const_cast<char*>(s.via.tls.extra_ca_file.c_str())) == CURLE_OK;
  }
  // The direct client ignores the proxy environment variables.
  if (!s.via.use_proxy) ok = ok && curl_easy_setopt(e, CURLOPT_PROXY, "") == CURLE_OK;
  return ok && set_method_and_body(e, s.request) && set_headers(s) && pin_localhost(s);
}

HttpError http_error(CURLcode code, const char* error_buffer, std::string url) {
  HttpError e;
  e.message = curl_easy_strerror(code);
  const std::string_view detail = trim(error_buffer ? std::string_view(error_buffer) : std::string_view());
  // The detail is appended only when it adds to the generic text. Both message and URL are still
  // unredacted here; from_http_error removes the secrets.
  if (!detail.empty() && detail != e.message) e.message.append(": ").append(detail);
  e.url = std::move(url);
  switch (code) {
    case CURLE_OPERATION_TIMEDOUT: e.kind = HttpErrorClass::Timeout; break;
    case CURLE_URL_MALFORMAT:
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_BAD_FUNCTION_ARGUMENT:
    case CURLE_NOT_BUILT_IN:
    case CURLE_UNKNOWN_OPTION: e.kind = HttpErrorClass::Build; break;
    default: e.kind = HttpErrorClass::Transport; break;
  }
  return e;
}

}  // namespace pelm::llm::internal
