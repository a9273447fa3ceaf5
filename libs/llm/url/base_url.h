// The rules every base URL of a hosted back-end passes through: parsing and checking it, joining
// an API path, refusing to send a key over plain http except to this computer, the host shown to
// the user, cleaning a typed URL before it is stored, and keeping secrets out of shown URLs.
//
//   auto base = parse_base_url(" http://localhost:11434/v1/// ");   // path "/v1"
//   check_key_transport(*base, /*sends_key=*/true);                  // fine: loopback
//   Url endpoint = join(*base, "/chat/completions");                // ".../v1/chat/completions"
//   connect(to_string(endpoint));                                   // our serialisation, always
//   display_url(url)            // credentials gone, query values "***", no fragment
//   url_secrets(url)            // what to hand to `redact` for texts that quote the URL
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "llm/error/llm_error.h"
#include "llm/url/url.h"

namespace pelm::llm {

// Trims, drops every trailing "/", parses; only http(s) URLs with a host and no credentials pass.
// Errors are `Config` with no provider.
std::expected<Url, LlmError> parse_base_url(std::string_view text);

// True when the host is this computer: "localhost" (any case, trailing dots dropped), 127.x.y.z,
// ::1 and ::ffff:127.x.y.z.
bool is_loopback(const Url& url);
bool is_local_base_url(std::string_view text);

// The host (IPv6 in brackets), lower case, trailing dots dropped, with ":port" when the URL
// names a port other than the default; absent when the text is no base URL.
std::optional<std::string> base_url_host(std::string_view text);

struct CleanedUrl {
  std::string text;
  bool changed = false;  // differs from what was typed beyond trimming
  bool operator==(const CleanedUrl&) const = default;
};
// Drops credentials and secret query parameters from a typed base URL.
CleanedUrl clean_base_url(std::string_view typed);

// Plain http with a key is allowed only to this computer.
std::expected<void, LlmError> check_key_transport(const Url& url, bool sends_key);

// The URL with `path` appended to its path with exactly one "/" between; query and fragment kept.
Url join(const Url& url, std::string_view path);

// The URL's text with credentials removed, each query value "***" and no fragment.
std::string display_url(const Url& url);
// Any text meant as a URL, in a form safe to show.
std::string display_str(std::string_view text);

// The secrets the URL carries, longest first: every query value over 3 bytes (decoded and as
// written), the user name and the password (decoded and as written).
std::vector<std::string> url_secrets(const Url& url);

// True when a query parameter name looks like it holds a secret ("api_key", "X-Api-Key", "sig").
bool secret_param(std::string_view name);

}  // namespace pelm::llm
