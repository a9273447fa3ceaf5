/*
 * Manages libcurl string lists and wipes those that may hold the key.
 */
#include "llm/http/internal/curl_lists.h"

#include <cstring>
#include <string>

#include "base/secret_text.h"

namespace pelm::llm::internal {

bool CurlList::append(std::string_view text) {
  const base::SecretText copy(text);  // libcurl wants a NUL-terminated string
  curl_slist* next = curl_slist_append(head_, copy.c_str());
  // On failure libcurl leaves the old list intact, so `head_` still owns it.
  if (!next) return false;
  head_ = next;
  return true;
}

void CurlList::reset() {
  curl_slist_free_all(head_);
  head_ = nullptr;
}

void SecretList::reset() {
  // Must come first: freed strings can no longer be wiped.
  wipe(head_);
  CurlList::reset();
}

void wipe(curl_slist* list) {
  for (curl_slist* s = list; s; s = s->next)
    if (s->data) base::wipe_bytes(s->data, std::strlen(s->data));
}

}  // namespace pelm::llm::internal
