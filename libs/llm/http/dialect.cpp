/*
 * Zeroes the header values of a request before their memory is released.
 */
#include "llm/http/dialect.h"

#include <openssl/crypto.h>

namespace pelm::llm {

HttpRequest::~HttpRequest() {
  for (Header& h : headers) OPENSSL_cleanse(h.value.data(), h.value.size());
}

}  // namespace pelm::llm
