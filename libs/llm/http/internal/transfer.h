// Setting up one libcurl transfer by the client's transport rules, and reading libcurl's
// failures back as `HttpError`s.
#pragma once

#include <string>

#include <curl/curl.h>

#include "llm/http/client.h"
#include "llm/http/dialect.h"
#include "llm/http/http_error.h"
#include "llm/http/internal/curl_lists.h"

struct sockaddr;

namespace pelm::llm::internal {

struct TransferSetup {
  CURL* easy;
  const HttpClient& via;
  const HttpRequest& request;
  bool loopback;
  char* error_buffer;  // CURL_ERROR_SIZE bytes
  SecretList& headers;
  CurlList& resolve;
  void* self;          // handed to the callbacks
};

// Applies the transport rules, the request and the TLS settings; false when libcurl refuses.
bool configure_transfer(const TransferSetup& s);

// The error of a finished transfer, with libcurl's own message and the detail it wrote.
HttpError http_error(CURLcode code, const char* error_buffer, std::string url);

// 127.0.0.0/8, ::1 and ::ffff:127.0.0.0/104.
bool is_loopback_address(const sockaddr* address);

// The "localhost" names (any case, trailing dots) that resolve to loopback only.
bool is_localhost_name(std::string_view host);

}  // namespace pelm::llm::internal
