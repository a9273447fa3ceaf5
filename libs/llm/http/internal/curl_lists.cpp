#include "llm/http/internal/curl_lists.h"

#include <cstring>
#include <string>

#include <openssl/crypto.h>

namespace pelm::llm::internal {

bool CurlList::append(std::string_view text) {
  std::string copy(text);
  curl_slist* next = curl_slist_append(head_, copy.c_str());
  OPENSSL_cleanse(copy.data(), copy.size());
  if (!next) return false;
  head_ = next;
  return true;
}

void CurlList::reset() {
  curl_slist_free_all(head_);
  head_ = nullptr;
}

void SecretList::reset() {
  wipe(head_);
  CurlList::reset();
}

void wipe(curl_slist* list) {
  for (curl_slist* s = list; s; s = s->next)
    if (s->data) OPENSSL_cleanse(s->data, std::strlen(s->data));
}

}  // namespace pelm::llm::internal
