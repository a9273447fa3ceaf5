// Owners of libcurl string lists. A `SecretList` holds request headers, which may carry the API
// key: every string is overwritten with zeros before the list is freed.
#pragma once

#include <string_view>

#include <curl/curl.h>

namespace pelm::llm::internal {

class CurlList {
 public:
  CurlList() = default;
  CurlList(const CurlList&) = delete;
  CurlList& operator=(const CurlList&) = delete;
  ~CurlList() { reset(); }

  // False when libcurl could not take the string.
  bool append(std::string_view text);
  curl_slist* get() const { return head_; }
  void reset();

 protected:
  curl_slist* head_ = nullptr;
};

class SecretList : public CurlList {
 public:
  ~SecretList() { reset(); }
  // Zeroes each string, then frees the list.
  void reset();
};

// Overwrites every string of the list with zeros (the list stays allocated).
void wipe(curl_slist* list);

}  // namespace pelm::llm::internal
