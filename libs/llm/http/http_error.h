// Turning a transport failure into the back-ends' error, with every secret removed.
//
//   HttpError e{.kind = HttpErrorClass::Transport,
//               .message = "Failed to connect to https://h/v1?key=sk-123456789abc: refused",
//               .url = "https://h/v1?key=sk-123456789abc"};
//   from_http_error(e, key)   // Network, detail "Failed to connect to https://h/v1?key=***: refused"
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "llm/error/llm_error.h"

namespace pelm::llm {

// The three distinctions the request loop makes between transport failures.
enum class HttpErrorClass {
  Timeout,    // a timeout anywhere in the chain
  Build,      // the request could not be built (a bad URL or header value)
  Transport,  // connecting, TLS, sending, reading, decoding
};

struct HttpError {
  HttpErrorClass kind = HttpErrorClass::Transport;
  std::string message;             // the error's text followed by ": " and each cause's text
  std::optional<std::string> url;  // the URL the error is about, as the transport wrote it
};

// Kind from the class (Timeout, Config, Network), no provider, and the message with `key`, the
// URL (shown through `display_url`) and the URL's secrets redacted, at most 400 characters.
LlmError from_http_error(const HttpError& e, std::optional<std::string_view> key);

}  // namespace pelm::llm
