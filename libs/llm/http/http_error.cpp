/*
 * Turns a transport failure into an `LlmError` whose text shows no key and no URL secret. URLs are
 * swapped whole for their display form first, then `redact` removes whatever secrets remain.
 */
#include "llm/http/http_error.h"

#include <vector>

#include "llm/error/redact.h"
#include "llm/url/base_url.h"
#include "llm/url/url.h"

namespace pelm::llm {
namespace {

void replace_all(std::string& text, std::string_view from, std::string_view to) {
  if (from.empty()) return;
  // Resumes after the inserted text, so a `to` that contains `from` cannot loop forever.
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

}  // namespace

LlmError from_http_error(const HttpError& e, std::optional<std::string_view> key) {
  std::string text = e.message;
  std::vector<std::string> secrets;
  if (key && !key->empty()) secrets.emplace_back(*key);
  if (e.url) {
    if (auto url = parse_url(*e.url)) {
      const std::string shown = display_url(*url);
      replace_all(text, *e.url, shown);
      const std::string canonical = to_string(*url);
      // The message may spell the URL in its normalised form too, which the first replacement
      // would miss.
      if (canonical != *e.url) replace_all(text, canonical, shown);
      for (std::string& s : url_secrets(*url)) secrets.push_back(std::move(s));
    }
  }
  LlmError out;
  switch (e.kind) {
    case HttpErrorClass::Timeout: out.kind = ErrorKind::Timeout; break;
    case HttpErrorClass::Build: out.kind = ErrorKind::Config; break;
    case HttpErrorClass::Transport: out.kind = ErrorKind::Network; break;
  }
  return std::move(out).with_detail(redact(text, secrets));
}

}  // namespace pelm::llm
